// The file a writer's bytes go to, as OutputPath settles it: a regular file
// replaced in one step (its mode and owner kept), or a device, FIFO or
// terminal written into directly.
#ifndef VYX_INTERNAL_OUTPUT_FILE_H
#define VYX_INTERNAL_OUTPUT_FILE_H

#include <signal.h>

#include <memory>

#include "AtomicFileWrite.h"
#include "OutputPath.h"

namespace vyx_image {

class OutputFile {
 public:
  // Opens the file for `path`; `isOpen` tells whether that worked and
  // `error` why not. A FIFO that no process reads is not waited on: ENXIO.
  explicit OutputFile(const char* path);
  // Closes a direct file; a replacement not committed is removed, the old
  // file left as it was.
  ~OutputFile();

  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;

  bool isOpen() const { return fd() >= 0; }
  int fd() const;
  // The system error (errno value) of the step that failed.
  int error() const { return _error; }

  // Writes all bytes; false, with `error` set, on failure.
  bool Write(const unsigned char* bytes, size_t size);

  // Puts the bytes in place: renames a replacement over its target, closes
  // a direct file. False, with `error` set, when the data may not have
  // arrived (a full disk or a quota shows at close on some file systems).
  bool Commit();

 private:
  void closeDirect();

  OutputPath _target;
  std::unique_ptr<AtomicFileWrite> _replacement;
  int _directFd = -1;
  int _error = 0;
  // Writing into a pipe whose reader went away raises SIGPIPE, which would
  // end the host process; it is held back while this file is open, and a
  // write fails with EPIPE instead.
  bool _sigpipeHeld = false;
  bool _sigpipeRaised = false;
  sigset_t _previousMask;
};

}  // namespace vyx_image

#endif
