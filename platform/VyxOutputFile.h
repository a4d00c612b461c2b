// Writing a file as the pictures of `section -o` are written: a regular file
// (or a new one) is replaced in one step where symbolic links lead, keeping
// its mode and owner, and left as it was when anything fails; a device, a
// FIFO with a reader or a terminal is written into, never replaced; a FIFO
// without a reader fails at once instead of waiting.
//
//   VyxOutputFile file("report.html");
//   if (!file.IsOpen() || !file.Write(text.data(), text.size()) || !file.Commit())
//     report(std::strerror(file.Error()));
//
// The temporary file of a replacement is removed when the process is ended
// by SIGINT, SIGTERM or SIGHUP, once VyxRemoveTemporaryFilesOnSignals ran.
#ifndef VYX_OUTPUT_FILE_H
#define VYX_OUTPUT_FILE_H

#include <cstddef>

#include "VyxHostExport.h"

namespace vyx_image {
class OutputFile;
}

class VYXHOST_API VyxOutputFile {
 public:
  explicit VyxOutputFile(const char* path);
  // A file not committed is given up: a replacement removed, the old file
  // left as it was.
  ~VyxOutputFile();
  VyxOutputFile(const VyxOutputFile&) = delete;
  VyxOutputFile& operator=(const VyxOutputFile&) = delete;

  bool IsOpen() const;
  // The system error (errno value) of the step that failed.
  int Error() const;
  // All the bytes, or false with Error set.
  bool Write(const void* bytes, size_t size);
  // Puts the bytes in place; false with Error set when they may not have
  // arrived.
  bool Commit();

 private:
  vyx_image::OutputFile* _file;
};

// True when VyxOutputFile would write into `path` as it is (a device, a
// FIFO, a terminal, /dev/stdout whatever it leads to); false for a file it
// would replace or create, and for a path it cannot write at all.
VYXHOST_API bool VyxOutputIsWrittenInto(const char* path);

// For a program: SIGINT, SIGTERM and SIGHUP, where they would end the
// process, first remove the temporary files of the replacements under way,
// then end it as they would have. Call once, before threads start.
VYXHOST_API void VyxRemoveTemporaryFilesOnSignals();

#endif
