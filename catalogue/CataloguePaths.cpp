/*
 * Gives paths one spelling, relative ones from the working directory, so that folder tests can
 * compare plain strings.
 */
#include "CataloguePaths.h"

#include <filesystem>
#include <system_error>

namespace plm_catalogue {

std::string catalogueForm(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::string normal = absolute.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool isUnder(const std::string& path, const std::string& folder) {
  // The '/' check keeps "/data/photos2/a.png" out of "/data/photos"; the root already ends in '/'.
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder == "/" || path[folder.size()] == '/');
}

}  // namespace plm_catalogue
