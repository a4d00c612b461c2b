// Reading an image file's bytes into memory, with a one-line reason on failure.
#ifndef VYX_INTERNAL_FILE_BYTES_H
#define VYX_INTERNAL_FILE_BYTES_H

#include <vector>

#include "DecodedImage.h"

namespace vyx_image {

// Reads the whole file at `path` into `bytes`. False, with `failure` set
// ("cannot open: <system message>", "is a folder", "empty file", "cannot
// read: <system message>"), when there is nothing to decode.
bool ReadFileBytes(const char* path, std::vector<unsigned char>& bytes, DecodeFailure& failure);

}  // namespace vyx_image

#endif
