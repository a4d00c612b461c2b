#include "ContentHash.h"

// The whole of xxHash is compiled in here; nothing to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "VyxPixelImage.h"

namespace plm_catalogue {

namespace {

constexpr XXH64_hash_t kSeed = 0;
constexpr std::size_t kReadChunk = 1 << 16;

std::string hashText(XXH64_hash_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "xxh64:%016" PRIx64, static_cast<std::uint64_t>(value));
  return text;
}

// A catalogue holds files that can be read again and told unchanged by their
// size and time, and are read twice (hashed, then decoded): a pipe or a
// device is none of that, and /dev/zero would be hashed for ever. What the
// image reader refuses from its size is refused here unread as well.
bool refusedUnread(const struct stat& info, std::string& error) {
  if (S_ISDIR(info.st_mode)) {
    error = "is a folder";
  } else if (S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) {
    error = "is a device, not a file";
  } else if (!S_ISREG(info.st_mode)) {
    error = "is a pipe or socket, not a file";
  } else if (static_cast<unsigned long long>(info.st_size) > VyxPixelImage::kMaxFileBytes) {
    error = "file too large: " + std::to_string(info.st_size) + " bytes (the limit is " +
            std::to_string(VyxPixelImage::kMaxFileBytes) + ")";
  } else {
    return false;
  }
  return true;
}

// Closes what it holds at the end of its scope.
struct FileDescriptor {
  explicit FileDescriptor(int value) : fd(value) {}
  ~FileDescriptor() {
    if (fd >= 0) close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
  int fd;
};

}  // namespace

std::string contentHashOf(const void* data, std::size_t bytes) { return hashText(XXH64(data, bytes, kSeed)); }

bool contentHashOfFile(const std::string& path, std::string& hash, std::string& error) {
  // Looked at before opening, which can have effects of its own on a device.
  struct stat info;
  if (stat(path.c_str(), &info) == 0 && refusedUnread(info, error)) return false;
  // Non-blocking, so that a FIFO put there since is not waited on.
  const FileDescriptor file(open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.fd < 0) {
    error = std::strerror(errno);
    return false;
  }
  if (fstat(file.fd, &info) != 0) {
    error = std::strerror(errno);
    return false;
  }
  if (refusedUnread(info, error)) return false;
  std::unique_ptr<XXH64_state_t, XXH_errorcode (*)(XXH64_state_t*)> state(XXH64_createState(), &XXH64_freeState);
  if (!state) throw std::bad_alloc();
  XXH64_reset(state.get(), kSeed);
  std::vector<unsigned char> buffer(kReadChunk);
  // A file that grows while it is read stops at the limit all the same.
  unsigned long long total = 0;
  for (;;) {
    const ssize_t got = read(file.fd, buffer.data(), buffer.size());
    if (got < 0) {
      if (errno == EINTR) continue;
      error = std::string("cannot read: ") + std::strerror(errno);
      return false;
    }
    if (got == 0) break;
    total += static_cast<unsigned long long>(got);
    if (total > VyxPixelImage::kMaxFileBytes) {
      error = "file too large: more than " + std::to_string(VyxPixelImage::kMaxFileBytes) + " bytes";
      return false;
    }
    XXH64_update(state.get(), buffer.data(), static_cast<std::size_t>(got));
  }
  hash = hashText(XXH64_digest(state.get()));
  return true;
}

}  // namespace plm_catalogue
