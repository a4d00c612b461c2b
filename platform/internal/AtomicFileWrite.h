// Replacing a file in one step: the new content goes to a fresh file in the
// target's folder, which is renamed over the target only once it is complete.
// A failed write so never leaves a truncated file where a good one stood.
#ifndef VYX_INTERNAL_ATOMIC_FILE_WRITE_H
#define VYX_INTERNAL_ATOMIC_FILE_WRITE_H

#include <string>

namespace vyx_image {

// A temporary file beside its target, opened for writing.
class AtomicFileWrite {
 public:
  // Creates the temporary file in the folder of `targetPath`, with the
  // permissions a plain create would give (0666 less the umask). `isOpen`
  // tells whether that worked.
  explicit AtomicFileWrite(const std::string& targetPath);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFileWrite();

  AtomicFileWrite(const AtomicFileWrite&) = delete;
  AtomicFileWrite& operator=(const AtomicFileWrite&) = delete;

  bool isOpen() const { return _fd >= 0; }
  int fd() const { return _fd; }

  enum class CommitResult { kDone, kCloseFailed, kRenameFailed };

  // Closes the temporary file and renames it over the target. On failure the
  // temporary file is removed and the target left as it was; a close error
  // means the content may not have reached the disk (a full disk, a quota).
  CommitResult Commit();

 private:
  void closeQuietly();

  std::string _targetPath;
  std::string _tempPath;
  int _fd = -1;
  bool _committed = false;
};

// Writes all `size` bytes to `fd`, retrying short writes and EINTR.
bool WriteAll(int fd, const unsigned char* bytes, size_t size);

}  // namespace vyx_image

#endif
