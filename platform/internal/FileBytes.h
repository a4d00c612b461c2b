// Reading an image file's bytes into memory, within a size limit, with a
// one-line reason on failure.
#ifndef VYX_INTERNAL_FILE_BYTES_H
#define VYX_INTERNAL_FILE_BYTES_H

#include <cstddef>
#include <memory>
#include <vector>

#include "DecodedImage.h"

namespace vyx_image {

// What the first bytes of a file must be for the rest to be worth reading:
// an endless stream (a FIFO fed from /dev/zero) that shows at once that it
// is not what the caller reads ends there, not at the size limit.
struct StartCheck {
  size_t bytesNeeded;  // looked at once this many came; a shorter file is not
  bool (*accepts)(const unsigned char* bytes, size_t size);
  const char* refusal;  // the failure text when it does not accept them
};

// Reads the whole file at `path` into `bytes`. False, with `failure` set,
// when there is nothing to decode: "cannot open: <system message>", "is a
// folder", "is a device, not a file", "empty file", "cannot read: <system
// message>", "file too large: N bytes (the limit is M)".
// A regular file larger than `maxBytes` is refused from its size, unread.
// Devices are refused unopened: a terminal would wait for typing, /dev/zero
// never ends. A FIFO (a pipe, `<(command)`) is opened without waiting for a
// writer and read until its end or until it passes `maxBytes`. With a
// `check`, reading stops as soon as the first bytes fail it.
bool ReadFileBytes(const char* path, size_t maxBytes, std::vector<unsigned char>& bytes, DecodeFailure& failure,
                   const StartCheck* check = nullptr);

// The same, but an empty file is read as no bytes, not refused.
bool ReadFileContent(const char* path, size_t maxBytes, std::vector<unsigned char>& bytes, DecodeFailure& failure,
                     const StartCheck* check = nullptr);

// A file read from start to end in blocks, by ReadFileContent's rules, for
// a decoder that takes its bytes as it goes instead of the whole file first:
// at most one block of the file is in memory at a time. The same refusals
// and texts as ReadFileContent; a stream that goes past the limit fails
// when it gets there. Every byte read passes the observer once, in order.
class FileStream {
 public:
  using Observer = void (*)(void* context, const unsigned char* bytes, size_t size);
  static constexpr size_t kBlockBytes = 64 * 1024;

  FileStream() = default;
  ~FileStream();
  FileStream(const FileStream&) = delete;
  FileStream& operator=(const FileStream&) = delete;

  // False, with `failure` set, when the file is refused or cannot be opened.
  bool Open(const char* path, size_t maxBytes, DecodeFailure& failure);
  void Observe(Observer observer, void* context) {
    _observer = observer;
    _context = context;
  }
  // At least `count` bytes buffered ahead, or every byte left when the file
  // ends first. False only on a read failure or past the limit.
  bool Fill(size_t count, DecodeFailure& failure) noexcept;
  const unsigned char* Ahead() const { return _block.get() + _at; }
  size_t AheadSize() const { return _end - _at; }
  // The next `count` bytes into `destination`: false when the file ends
  // first (`failure` untouched) or, with `failure` set and Failed() true,
  // on a read failure or past the limit. Never throws (it runs inside the
  // decoders' setjmp frames).
  bool Take(unsigned char* destination, size_t count, DecodeFailure& failure) noexcept;
  bool Failed() const { return _failed; }
  // Reads on to the end of the file, for the observer and the limit.
  bool Drain(DecodeFailure& failure) noexcept;
  // Every byte from here to the end of the file, into `bytes`.
  bool ReadRest(std::vector<unsigned char>& bytes, DecodeFailure& failure);
  // A regular file: its size was checked against the limit before reading.
  bool Regular() const { return _regular; }

 private:
  // One more block after what is ahead; false at the end of the file or on
  // a failure (then Failed()).
  bool readMore(DecodeFailure& failure) noexcept;

  int _fd = -1;
  size_t _maxBytes = 0;
  size_t _expectedSize = 0;
  size_t _total = 0;
  bool _regular = false;
  bool _failed = false;
  bool _ended = false;
  std::unique_ptr<unsigned char[]> _block;
  size_t _at = 0;
  size_t _end = 0;
  Observer _observer = nullptr;
  void* _context = nullptr;
};

}  // namespace vyx_image

#endif
