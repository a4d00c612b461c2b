#include "CatalogueWalk.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>
#include <utility>

#include "CataloguePaths.h"

namespace plm_catalogue {

namespace fs = std::filesystem;

const char* const kNoImagesInFolder = "no PNG or JPEG files (.png, .jpg, .jpeg) in this folder";

namespace {

bool isImageName(const fs::path& path) {
  std::string extension = path.extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == ".png" || extension == ".jpg" || extension == ".jpeg";
}

bool hidden(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name[0] == '.';
}

bool isFolder(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

}  // namespace

std::vector<WalkedInput> imageFilesBelow(const std::string& folder) {
  struct Entry {
    fs::path path;
    bool folder;
  };
  std::vector<WalkedInput> found;
  size_t seen = 0;  // files and folders that failed
  // A stack of entries still to visit, a folder's by name, so that a deep
  // tree costs memory rather than the program's stack.
  std::vector<Entry> pending{{fs::path(folder), true}};
  while (!pending.empty()) {
    Entry entry = std::move(pending.back());
    pending.pop_back();
    if (!entry.folder) {
      ++seen;
      found.push_back({entry.path.string(), std::string()});
      continue;
    }
    std::error_code error;
    std::vector<Entry> children;
    for (fs::directory_iterator it(entry.path, error), end; !error && it != end; it.increment(error)) {
      if (hidden(it->path())) continue;
      std::error_code typeError;
      if (it->is_directory(typeError) && !it->is_symlink(typeError))
        children.push_back({it->path(), true});
      else if (it->is_regular_file(typeError) && isImageName(it->path()))
        children.push_back({it->path(), false});
    }
    if (error) {
      ++seen;
      found.push_back({entry.path.string(), "cannot read this folder: " + error.message()});
      continue;
    }
    std::sort(children.begin(), children.end(),
              [](const Entry& a, const Entry& b) { return a.path.filename() < b.path.filename(); });
    for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back(std::move(*child));
  }
  if (seen == 0) found.push_back({folder, kNoImagesInFolder});
  return found;
}

CatalogueWalk catalogueWalkOf(const std::vector<WalkedInput>& expanded, const std::vector<std::string>& namedFolders,
                              const std::string& catalogueFile) {
  CatalogueWalk walk;
  for (const std::string& folder : namedFolders) walk.folders.push_back(catalogueForm(folder));
  const std::string self = catalogueForm(catalogueFile);
  for (const WalkedInput& input : expanded) {
    const std::string path = catalogueForm(input.path);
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
  walk.files.erase(std::unique(walk.files.begin(), walk.files.end()), walk.files.end());
  return walk;
}

CatalogueWalk walkCatalogueInputs(const std::vector<std::string>& paths, const std::string& catalogueFile) {
  std::vector<WalkedInput> expanded;
  std::vector<std::string> folders;
  for (const std::string& named : paths) {
    const std::string path = catalogueForm(named);
    if (!isFolder(path)) {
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
