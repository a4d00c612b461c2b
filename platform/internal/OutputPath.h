// Where the bytes for a path go. A regular file (or a new one) is replaced in
// one step, beside the file that symbolic links lead to, so the link stays a
// link; anything else that exists (a device, a FIFO, a terminal, what
// /dev/stdout stands for, even when that is a file) is written into as it
// is, never replaced.
#ifndef VYX_INTERNAL_OUTPUT_PATH_H
#define VYX_INTERNAL_OUTPUT_PATH_H

#include <sys/stat.h>

#include <string>

namespace vyx_image {

struct OutputPath {
  enum class Kind { kReplace, kWriteInto };
  Kind kind = Kind::kReplace;
  // kReplace: the file to create or replace, symbolic links followed;
  // kWriteInto: the path as given, to open as it is.
  std::string path;
  // kWriteInto a descriptor of this process (/dev/stdout is
  // /proc/self/fd/1): its number, to write through it rather than through a
  // second opening, whose writes would land over the process's own. -1 else.
  int descriptor = -1;
  // kReplace over an existing file: its mode and owner, which the new file
  // takes on.
  bool replacesFile = false;
  struct stat existing = {};
};

// Settles how `path` is written. False, with the system error in `error`
// (EISDIR for a folder, ENOENT for an empty path, ELOOP, ...), when it
// cannot be written at all.
bool ResolveOutputPath(const char* path, OutputPath& out, int& error);

// The folder part of `path` with its final slash ("pictures/" of
// "pictures/a.png", "/" of "/a.png"), empty for a name alone: what a name
// beside the file, or a relative link's target, goes after.
std::string FolderPartOf(const std::string& path);

}  // namespace vyx_image

#endif
