/*
 * Walks a folder tree depth first and hands out one matching file per call, so a caller loops on
 * next() until it returns false. Pending entries sit on a stack; a popped folder is read and
 * replaced by its children, a popped file is returned. A true result with a non-empty problem
 * names a folder that could not be read, or a root that yielded nothing, and not a file.
 */
#include "FolderWalk.h"

#include <algorithm>
#include <cctype>
#include <system_error>
#include <utility>

namespace plm_toolkit {

namespace fs = std::filesystem;

const std::vector<std::string> kImageExtensions = {".png", ".jpg", ".jpeg"};
const char* const kNoImagesInFolder = "no PNG or JPEG files (.png, .jpg, .jpeg) in this folder";

namespace {

std::string lowered(std::string text) {
  // std::tolower is undefined for negative char values, hence the unsigned char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool hidden(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name[0] == '.';
}

}  // namespace

FolderWalk::FolderWalk(const std::string& folder, std::vector<std::string> extensions, std::string noneFound)
    : _root(folder), _extensions(std::move(extensions)), _noneFound(std::move(noneFound)) {
  _pending.push_back({fs::path(folder), true});
}

bool FolderWalk::next(std::string& path, std::string& problem) {
  problem.clear();
  while (!_pending.empty()) {
    Entry entry = std::move(_pending.back());
    _pending.pop_back();
    if (!entry.folder) {
      ++_found;
      path = entry.path.string();
      return true;
    }
    std::error_code error;
    std::vector<Entry> children;
    for (fs::directory_iterator it(entry.path, error), end; !error && it != end; it.increment(error)) {
      if (hidden(it->path())) continue;
      std::error_code typeError;
      // Links to folders are not entered, so no walk can loop.
      if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
        children.push_back({it->path(), true});
      } else if (it->is_regular_file(typeError)) {
        const std::string extension = lowered(it->path().extension().string());
        // Only the file's extension is lowered, so entries in _extensions must be lower case with
        // their dot.
        if (std::find(_extensions.begin(), _extensions.end(), extension) != _extensions.end())
          children.push_back({it->path(), false});
      }
    }
    // Children listed before the failure are dropped; the next call goes on with the remaining
    // entries.
    if (error) {
      ++_found;
      path = entry.path.string();
      problem = "cannot read this folder: " + error.message();
      return true;
    }
    std::sort(children.begin(), children.end(),
              [](const Entry& a, const Entry& b) { return a.path.filename() < b.path.filename(); });
    // Pushed in reverse so that a, b, c pop as a, b, c.
    for (auto child = children.rbegin(); child != children.rend(); ++child) _pending.push_back(std::move(*child));
  }
  if (_ended || _found > 0) return false;
  _ended = true;
  path = _root;
  problem = _noneFound;
  return true;
}

}  // namespace plm_toolkit
