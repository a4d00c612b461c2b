// Paths as the catalogue keeps them, the same for every program that writes
// or asks it: absolute and lexically normal, no trailing '/', symbolic links
// left as the user named them (no file is looked at).
//
//   store->storedImage(catalogueForm("photos/../photos/mug.png"), image);
//   if (isUnder(path, "/data/photos")) ...   // below the folder, not the folder itself
#ifndef PLM_CATALOGUE_CATALOGUE_PATHS_H
#define PLM_CATALOGUE_CATALOGUE_PATHS_H

#include <string>

namespace plm_catalogue {

std::string catalogueForm(const std::string& path);

// Whether `path` lies below `folder` (both in catalogue form).
bool isUnder(const std::string& path, const std::string& folder);

}  // namespace plm_catalogue

#endif
