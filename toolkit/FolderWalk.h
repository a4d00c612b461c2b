// The files below a folder, as every command and the catalogue walk them:
// recursively, folder by folder, names in byte order, only files of the
// extensions given (any case), hidden files and folders (names starting
// with '.') left out, symbolic links to files followed and links to folders
// not entered, so that no walk can loop. A folder's entries are read only
// when the walk comes to it: a deep tree costs memory, not the stack.
//
//   FolderWalk walk("shots", kImageExtensions, kNoImagesInFolder);
//   for (std::string path, problem; walk.next(path, problem);)
//     problem.empty() ? take(path) : report(path, problem);
//
// A folder that cannot be read comes in its place with its problem
// ("cannot read this folder: <reason>"); a walk that found nothing at all
// ends with the folder itself and `noneFound`.
#ifndef PLM_TOOLKIT_FOLDER_WALK_H
#define PLM_TOOLKIT_FOLDER_WALK_H

#include <cstddef>
#include <filesystem>
#include <string>
#include <vector>

namespace plm_toolkit {

// What the commands and the catalogue take from a folder: PNG and JPEG files.
extern const std::vector<std::string> kImageExtensions;  // ".png", ".jpg", ".jpeg"
extern const char* const kNoImagesInFolder;

class FolderWalk {
 public:
  FolderWalk(const std::string& folder, std::vector<std::string> extensions, std::string noneFound);

  // The next file (problem empty) or folder that could not be read; false
  // at the end.
  bool next(std::string& path, std::string& problem);
  // Whether entries met are still to be given (next() reads no list to
  // give them).
  bool entriesLeft() const { return !_pending.empty(); }

 private:
  struct Entry {
    std::filesystem::path path;
    bool folder;
  };
  std::string _root;
  std::vector<std::string> _extensions;
  std::string _noneFound;
  std::vector<Entry> _pending;
  std::size_t _found = 0;  // files and folders that failed
  bool _ended = false;
};

}  // namespace plm_toolkit

#endif
