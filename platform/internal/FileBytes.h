// Reading an image file's bytes into memory, within a size limit, with a
// one-line reason on failure.
#ifndef VYX_INTERNAL_FILE_BYTES_H
#define VYX_INTERNAL_FILE_BYTES_H

#include <cstddef>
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

}  // namespace vyx_image

#endif
