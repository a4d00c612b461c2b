#include "FileBytes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cinttypes>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace vyx_image {

namespace {

// Pipes report no size; their first block has this size.
constexpr size_t kStreamChunk = 64 * 1024;
constexpr size_t kLargestBlock = size_t(64) << 20;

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

void setTooLargeFailure(DecodeFailure& failure, uint64_t size, size_t maxBytes, bool exact) {
  if (exact)
    std::snprintf(failure.text, DecodeFailure::kCapacity, "file too large: %" PRIu64 " bytes (the limit is %zu)", size,
                  maxBytes);
  else
    std::snprintf(failure.text, DecodeFailure::kCapacity, "file too large: more than %zu bytes", maxBytes);
}

bool isDevice(mode_t mode) { return S_ISCHR(mode) || S_ISBLK(mode); }

enum class ReadEnd { kComplete, kTooLarge, kRefused, kFailed };

// Reads until end of file, until more than `maxBytes` came, or until the
// first bytes fail `check`. kFailed with errno set on a read error.
// What does not fit the first block (a stream, or a file that grew) goes
// into further blocks, doubling up to kLargestBlock and joined once at the
// end: a long stream is neither copied again and again as it grows nor held
// half as much again while it is read.
ReadEnd readToEnd(int fd, std::vector<unsigned char>& bytes, size_t expectedSize, size_t maxBytes,
                  const StartCheck* check) try {
  // One byte beyond the expected size lets the end of file show without
  // another block; one beyond the limit shows a stream that goes past it.
  const size_t ceiling = maxBytes + 1;
  bytes.resize(std::min(expectedSize > 0 ? expectedSize + 1 : kStreamChunk, ceiling));
  struct Block {
    std::unique_ptr<unsigned char[]> data;
    size_t size;
  };
  std::vector<Block> more;
  unsigned char* block = bytes.data();
  size_t blockSize = bytes.size();
  size_t inBlock = 0;
  size_t total = 0;
  for (;;) {
    if (inBlock == blockSize) {
      if (total >= ceiling) return ReadEnd::kTooLarge;
      // The first bytes are looked at in the first block or not at all.
      check = nullptr;
      blockSize = std::min({blockSize * 2, kLargestBlock, ceiling - total});
      more.push_back(Block{std::unique_ptr<unsigned char[]>(new unsigned char[blockSize]), blockSize});
      block = more.back().data.get();
      inBlock = 0;
    }
    const ssize_t got = read(fd, block + inBlock, blockSize - inBlock);
    if (got < 0) {
      if (errno == EINTR) continue;
      return ReadEnd::kFailed;
    }
    if (got == 0) break;
    inBlock += size_t(got);
    total += size_t(got);
    if (check && total >= check->bytesNeeded) {
      if (!check->accepts(bytes.data(), total)) return ReadEnd::kRefused;
      check = nullptr;
    }
  }
  if (total > maxBytes) return ReadEnd::kTooLarge;
  size_t at = more.empty() ? total : bytes.size();
  bytes.resize(total);
  for (const Block& extra : more) {
    const size_t count = &extra == &more.back() ? inBlock : extra.size;
    std::memcpy(bytes.data() + at, extra.data.get(), count);
    at += count;
  }
  return ReadEnd::kComplete;
} catch (const std::bad_alloc&) {
  errno = ENOMEM;
  return ReadEnd::kFailed;
}

// Refusals that the file's kind or size settle without reading it.
bool refusedUnread(const struct stat& info, size_t maxBytes, DecodeFailure& failure) {
  if (S_ISDIR(info.st_mode)) {
    SetFailure(failure, "is a folder");
    return true;
  }
  if (isDevice(info.st_mode)) {
    SetFailure(failure, "is a device, not a file");
    return true;
  }
  if (S_ISREG(info.st_mode) && uint64_t(info.st_size) > maxBytes) {
    setTooLargeFailure(failure, uint64_t(info.st_size), maxBytes, true);
    return true;
  }
  return false;
}

// The file opened for reading to its end, or -1 with `failure` set; `info`
// describes what is open.
int openForReading(const char* path, size_t maxBytes, struct stat& info, DecodeFailure& failure) {
  // Looked at before opening: opening a device can have effects of its own.
  if (stat(path, &info) == 0 && refusedUnread(info, maxBytes, failure)) return -1;
  // Without O_NONBLOCK, opening a FIFO waits until some process opens it
  // for writing, maybe for ever; with it, a FIFO nobody writes reads as empty.
  const int fd = open(path, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
  if (fd < 0) {
    setSystemFailure(failure, "cannot open", errno);
    return -1;
  }
  // The file may have been replaced since stat: settle it on what is open.
  if (fstat(fd, &info) != 0) {
    setSystemFailure(failure, "cannot open", errno);
    close(fd);
    return -1;
  }
  if (refusedUnread(info, maxBytes, failure)) {
    close(fd);
    return -1;
  }
  // A writer that is there is waited for, as for any pipe.
  const int flags = fcntl(fd, F_GETFL);
  if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
  return fd;
}

}  // namespace

bool ReadFileContent(const char* path, size_t maxBytes, std::vector<unsigned char>& bytes, DecodeFailure& failure,
                     const StartCheck* check) {
  bytes.clear();
  struct stat info;
  const int fd = openForReading(path, maxBytes, info, failure);
  if (fd < 0) return false;
  const size_t expectedSize = S_ISREG(info.st_mode) ? size_t(info.st_size) : 0;
  const ReadEnd end = readToEnd(fd, bytes, expectedSize, maxBytes, check);
  const int readError = errno;
  close(fd);
  if (end != ReadEnd::kComplete) {
    if (end == ReadEnd::kTooLarge)
      setTooLargeFailure(failure, 0, maxBytes, false);
    else if (end == ReadEnd::kRefused)
      SetFailure(failure, check->refusal);
    else
      setSystemFailure(failure, "cannot read", readError);
    bytes.clear();
    bytes.shrink_to_fit();
    return false;
  }
  return true;
}

bool ReadFileBytes(const char* path, size_t maxBytes, std::vector<unsigned char>& bytes, DecodeFailure& failure,
                   const StartCheck* check) {
  if (!ReadFileContent(path, maxBytes, bytes, failure, check)) return false;
  if (!bytes.empty()) return true;
  SetFailure(failure, "empty file");
  return false;
}

FileStream::~FileStream() {
  if (_fd >= 0) close(_fd);
}

bool FileStream::Open(const char* path, size_t maxBytes, DecodeFailure& failure) {
  struct stat info;
  _fd = openForReading(path, maxBytes, info, failure);
  if (_fd < 0) return false;
  _regular = S_ISREG(info.st_mode);
  _expectedSize = _regular ? size_t(info.st_size) : 0;
  _maxBytes = maxBytes;
  _block.reset(new (std::nothrow) unsigned char[kBlockBytes]);
  if (_block) return true;
  SetFailure(failure, "out of memory");
  return false;
}

bool FileStream::readMore(DecodeFailure& failure) noexcept {
  if (_ended || _failed) return false;
  // What is ahead moves to the front: the block holds it and what comes next.
  if (_at > 0) {
    std::memmove(_block.get(), _block.get() + _at, _end - _at);
    _end -= _at;
    _at = 0;
  }
  for (;;) {
    const ssize_t got = read(_fd, _block.get() + _end, kBlockBytes - _end);
    if (got < 0) {
      if (errno == EINTR) continue;
      setSystemFailure(failure, "cannot read", errno);
      _failed = true;
      return false;
    }
    if (got == 0) {
      _ended = true;
      return false;
    }
    if (_observer) _observer(_context, _block.get() + _end, size_t(got));
    _end += size_t(got);
    _total += size_t(got);
    if (_total > _maxBytes) {
      setTooLargeFailure(failure, 0, _maxBytes, false);
      _failed = true;
      return false;
    }
    return true;
  }
}

bool FileStream::Fill(size_t count, DecodeFailure& failure) noexcept {
  if (count > kBlockBytes) count = kBlockBytes;
  while (AheadSize() < count)
    if (!readMore(failure)) return !_failed;
  return true;
}

bool FileStream::Take(unsigned char* destination, size_t count, DecodeFailure& failure) noexcept {
  while (count > 0) {
    if (_at == _end && !readMore(failure)) return false;
    const size_t part = std::min(count, _end - _at);
    std::memcpy(destination, _block.get() + _at, part);
    _at += part;
    destination += part;
    count -= part;
  }
  return true;
}

bool FileStream::Drain(DecodeFailure& failure) noexcept {
  _at = _end = 0;
  while (readMore(failure)) _at = _end = 0;
  return !_failed;
}

bool FileStream::ReadRest(std::vector<unsigned char>& bytes, DecodeFailure& failure) try {
  if (_regular) bytes.reserve(_expectedSize);
  bytes.assign(Ahead(), Ahead() + AheadSize());
  _at = _end = 0;
  while (readMore(failure)) {
    bytes.insert(bytes.end(), Ahead(), Ahead() + AheadSize());
    _at = _end = 0;
  }
  return !_failed;
} catch (const std::bad_alloc&) {
  // As the whole read says it.
  setSystemFailure(failure, "cannot read", ENOMEM);
  _failed = true;
  return false;
}

}  // namespace vyx_image
