// An image file's size in pixels from its header alone, for callers that
// plan memory before decoding (a command working on several images at once).
#ifndef VYX_INTERNAL_IMAGE_HEADER_H
#define VYX_INTERNAL_IMAGE_HEADER_H

#include <cstddef>
#include <cstdint>

#include "RowTarget.h"

namespace vyx_image {

// Width x height as the PNG IHDR or the JPEG frame header of the file at
// `path` claims; 0 when the file cannot be opened, is no regular file, or
// its header cannot be read. Reads the file only up to that header.
uint64_t ClaimedPixelsOfFile(const char* path);

// The layout a strip read of the file at `path` would start with (its size,
// RGB or RGBA, its EXIF orientation), from the PNG chunks up to the first
// IDAT or the JPEG markers up to the first scan, read as the decoders read
// them; false when the file cannot be opened, is no regular file, or that
// much of it cannot be read. Nothing is decoded.
bool ClaimedLayoutOfFile(const char* path, ImageLayout& layout);
// The same for an image file's bytes in memory.
bool ClaimedLayoutOfBytes(const unsigned char* bytes, size_t size, ImageLayout& layout);

}  // namespace vyx_image

#endif
