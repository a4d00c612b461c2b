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

namespace {

// Reads the file and hashes its bytes, keeping them in `kept` when it is
// not null.
bool hashFile(const std::string& path, std::string& hash, std::string& error, std::vector<unsigned char>* kept) {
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
  ContentHasher hasher;
  std::vector<unsigned char> buffer;
  if (kept) {
    // The whole file in one buffer, read straight into it; one byte more
    // shows its end without another call.
    kept->resize(static_cast<std::size_t>(info.st_size) + 1);
  } else {
    buffer.resize(kReadChunk);
  }
  // A file that grows while it is read stops at the limit all the same.
  unsigned long long total = 0;
  for (;;) {
    if (kept && total == kept->size()) kept->resize(kept->size() + kReadChunk);
    unsigned char* into = kept ? kept->data() + total : buffer.data();
    const std::size_t room = kept ? kept->size() - static_cast<std::size_t>(total) : buffer.size();
    const ssize_t got = read(file.fd, into, room);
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
    hasher.add(into, static_cast<std::size_t>(got));
  }
  if (kept) kept->resize(static_cast<std::size_t>(total));
  hash = hasher.text();
  return true;
}

}  // namespace

struct ContentHasher::State {
  XXH64_state_t* xxh = nullptr;
};

ContentHasher::ContentHasher() : _state(new State) {
  _state->xxh = XXH64_createState();
  if (!_state->xxh) throw std::bad_alloc();
  XXH64_reset(_state->xxh, kSeed);
}

ContentHasher::~ContentHasher() { XXH64_freeState(_state->xxh); }

void ContentHasher::add(const void* data, std::size_t bytes) { XXH64_update(_state->xxh, data, bytes); }

std::string ContentHasher::text() const { return hashText(XXH64_digest(_state->xxh)); }

bool contentHashOfFile(const std::string& path, std::string& hash, std::string& error) {
  return hashFile(path, hash, error, nullptr);
}

bool readFileWithHash(const std::string& path, std::vector<unsigned char>& bytes, std::string& hash,
                      std::string& error) {
  bytes.clear();
  if (hashFile(path, hash, error, &bytes)) return true;
  std::vector<unsigned char>().swap(bytes);
  return false;
}

}  // namespace plm_catalogue
