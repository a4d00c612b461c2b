// Which files an indexing run looks at: the image files named, and those
// below the folders named, in catalogue form (CataloguePaths.h), sorted by
// path, each once, the catalogue file itself never one of them.
//
//   // Paths as named; folders walked here:
//   CatalogueWalk walk = walkCatalogueInputs({"shots/", "extra.png"}, "shop.db");
//   // Or inputs a front end expanded itself, each a file or a problem:
//   CatalogueWalk walk = catalogueWalkOf(expanded, namedFolders, "shop.db");
//
// A folder stands for the PNG and JPEG files below it, walked as toolkit/FolderWalk.h
// walks. A file named is taken whatever its name. A folder that cannot be
// read, or holds no image, is a problem of the walk, named where it stands.
#ifndef PLM_CATALOGUE_CATALOGUE_WALK_H
#define PLM_CATALOGUE_CATALOGUE_WALK_H

#include <string>
#include <vector>

namespace plm_catalogue {

// One input after expansion: a file, or something that could not be expanded.
struct WalkedInput {
  std::string path;     // as named or walked
  std::string problem;  // empty for a file
  // The problem is a whole message (a list of paths that could not be
  // read), not a reason to follow the path.
  bool wholeMessage = false;
};

struct WalkProblem {
  std::string path;  // as named or walked
  std::string why;
  bool wholeMessage = false;
  bool folder = false;  // the path is a folder (one left empty is no fault when pruning)
};

struct CatalogueWalk {
  std::vector<std::string> files;     // catalogue form, sorted by bytes, each once
  std::vector<std::string> folders;   // the folders named, catalogue form: what --prune covers
  std::vector<std::string> missing;   // paths named that are not there, catalogue form
  std::vector<WalkProblem> problems;  // in the order met
};

// The image files below `folder` (already known to be one), folder by
// folder, names in byte order; its problems at their place.
std::vector<WalkedInput> imageFilesBelow(const std::string& folder);

CatalogueWalk catalogueWalkOf(const std::vector<WalkedInput>& expanded, const std::vector<std::string>& namedFolders,
                              const std::string& catalogueFile);

// Each path made catalogue form first, so that what is walked below it is
// too.
CatalogueWalk walkCatalogueInputs(const std::vector<std::string>& paths, const std::string& catalogueFile);

}  // namespace plm_catalogue

#endif
