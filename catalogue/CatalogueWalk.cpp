/*
 * Sorts the inputs of an indexing run into files, missing paths, problems and folders.
 * walkCatalogueInputs tells folders from other paths, expands each folder through imageFilesBelow
 * and hands the flat list to catalogueWalkOf, which does the sorting; a caller that has expanded
 * its inputs itself enters there directly.
 */
#include "CatalogueWalk.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>

#include "CataloguePaths.h"
#include "FolderWalk.h"

namespace plm_catalogue {

namespace fs = std::filesystem;

namespace {

bool isFolder(const std::string& path) {
  // With an error code the test does not throw: a path that cannot be examined counts as no
  // folder.
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

}  // namespace

std::vector<WalkedInput> imageFilesBelow(const std::string& folder) {
  std::vector<WalkedInput> found;
  plm_toolkit::FolderWalk walk(folder, plm_toolkit::kImageExtensions, plm_toolkit::kNoImagesInFolder);
  for (WalkedInput input; walk.next(input.path, input.problem);) found.push_back(input);
  return found;
}

CatalogueWalk catalogueWalkOf(const std::vector<WalkedInput>& expanded, const std::vector<std::string>& namedFolders,
                              const std::string& catalogueFile) {
  CatalogueWalk walk;
  for (const std::string& folder : namedFolders) walk.folders.push_back(catalogueForm(folder));
  const std::string self = catalogueForm(catalogueFile);
  for (const WalkedInput& input : expanded) {
    const std::string path = catalogueForm(input.path);
    // Tested before existence, so that an input with a problem is not reported as missing as well.
    if (!input.problem.empty()) {
      walk.problems.push_back({input.path, input.problem, input.wholeMessage, isFolder(path)});
      continue;
    }
    std::error_code error;
    if (!fs::exists(path, error))
      walk.missing.push_back(path);
    else if (path != self)
      walk.files.push_back(path);
  }
  std::sort(walk.files.begin(), walk.files.end());
  // unique drops only neighbours, so the sort must come first; a file both named and found below a
  // folder then stays once.
  walk.files.erase(std::unique(walk.files.begin(), walk.files.end()), walk.files.end());
  return walk;
}

CatalogueWalk walkCatalogueInputs(const std::vector<std::string>& paths, const std::string& catalogueFile) {
  std::vector<WalkedInput> expanded;
  std::vector<std::string> folders;
  for (const std::string& named : paths) {
    const std::string path = catalogueForm(named);
    if (!isFolder(path)) {
      // A path that is not there comes this way too; catalogueWalkOf puts it among the missing.
      expanded.push_back({path, std::string()});
      continue;
    }
    folders.push_back(path);
    std::vector<WalkedInput> below = imageFilesBelow(path);
    expanded.insert(expanded.end(), std::make_move_iterator(below.begin()), std::make_move_iterator(below.end()));
  }
  return catalogueWalkOf(expanded, folders, catalogueFile);
}

}  // namespace plm_catalogue
