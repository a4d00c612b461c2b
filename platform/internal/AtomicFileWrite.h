// Replacing a file in one step: the new content goes to a fresh file in the
// target's folder, which is renamed over the target only once it is complete.
// A failed write so never leaves a truncated file where a good one stood.
#ifndef VYX_INTERNAL_ATOMIC_FILE_WRITE_H
#define VYX_INTERNAL_ATOMIC_FILE_WRITE_H

#include <sys/stat.h>

#include <string>

namespace vyx_image {

// A temporary file beside its target, opened for writing.
class AtomicFileWrite {
 public:
  // Creates the temporary file in the folder of `targetPath`, with the
  // permissions a plain create would give (0666 less the umask). `isOpen`
  // tells whether that worked, `error` why not.
  explicit AtomicFileWrite(const std::string& targetPath);
  // Removes the temporary file unless Commit succeeded.
  ~AtomicFileWrite();

  AtomicFileWrite(const AtomicFileWrite&) = delete;
  AtomicFileWrite& operator=(const AtomicFileWrite&) = delete;

  bool isOpen() const { return _fd >= 0; }
  int fd() const { return _fd; }
  // The system error of the last step that failed (errno values).
  int error() const { return _error; }

  // Gives the new file the permission bits of the file it replaces, and its
  // owner and group where the process may set them (root, or a group the
  // user belongs to); a file of mode 0600 must not come back readable by all.
  void KeepModeAndOwnerOf(const struct stat& replaced);

  enum class CommitResult { kDone, kCloseFailed, kRenameFailed };

  // Closes the temporary file and renames it over the target. On failure the
  // temporary file is removed and the target left as it was; a close error
  // means the content may not have reached the disk (a full disk, a quota).
  // `error` then says why.
  CommitResult Commit();

 private:
  void closeQuietly();

  std::string _targetPath;
  std::string _tempPath;
  int _fd = -1;
  int _error = 0;
  bool _committed = false;
  int _trackedSlot = -1;
};

// SIGINT, SIGTERM and SIGHUP, where they would end the process (their
// handling not changed by the host or ignored), first remove the temporary
// files of every AtomicFileWrite not yet committed or given up.
void RemoveTemporaryFilesOnSignals();

// Writes all `size` bytes to `fd`, retrying short writes and EINTR. 0, or
// the system error (errno value) that stopped it.
int WriteAll(int fd, const unsigned char* bytes, size_t size);

}  // namespace vyx_image

#endif
