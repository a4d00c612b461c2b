#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>

namespace vyx_image {

namespace {

// Pipes and devices report no size; they are read in chunks of this size.
constexpr size_t kStreamChunk = 64 * 1024;

// strerror_r comes in a GNU flavour (returns the text) and a POSIX one
// (fills the buffer); these two overloads accept either.
[[maybe_unused]] const char* systemText(int result, const char* buffer) {
  return result == 0 ? buffer : "unknown error";
}
[[maybe_unused]] const char* systemText(const char* text, const char*) { return text; }

void setSystemFailure(DecodeFailure& failure, const char* what, int error) {
  char buffer[DecodeFailure::kCapacity];
  const char* text = systemText(strerror_r(error, buffer, sizeof buffer), buffer);
  std::snprintf(failure.text, DecodeFailure::kCapacity, "%s: %s", what, text);
}

// Reads until end of file. False with errno set on a read error.
bool readToEnd(int fd, std::vector<unsigned char>& bytes, size_t expectedSize) try {
  // One byte beyond the expected size lets the end of file show without
  // growing (and copying) the buffer.
  bytes.resize(expectedSize > 0 ? expectedSize + 1 : kStreamChunk);
  size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() + kStreamChunk);
    const ssize_t got = read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) break;
    filled += size_t(got);
  }
  bytes.resize(filled);
  return true;
} catch (const std::bad_alloc&) {
  errno = ENOMEM;
  return false;
}

}  // namespace

bool ReadFileBytes(const char* path, std::vector<unsigned char>& bytes, DecodeFailure& failure) {
  bytes.clear();
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    setSystemFailure(failure, "cannot open", errno);
    return false;
  }
  struct stat info;
  if (fstat(fd, &info) != 0) {
    setSystemFailure(failure, "cannot open", errno);
    close(fd);
    return false;
  }
  if (S_ISDIR(info.st_mode)) {
    SetFailure(failure, "is a folder");
    close(fd);
    return false;
  }
  const size_t expectedSize = S_ISREG(info.st_mode) ? size_t(info.st_size) : 0;
  const bool complete = readToEnd(fd, bytes, expectedSize);
  const int readError = errno;
  close(fd);
  if (!complete) {
    setSystemFailure(failure, "cannot read", readError);
    bytes.clear();
    return false;
  }
  if (bytes.empty()) {
    SetFailure(failure, "empty file");
    return false;
  }
  return true;
}

}  // namespace vyx_image
