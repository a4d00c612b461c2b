// An image file's size in pixels from its header alone, for callers that
// plan memory before decoding (a command working on several images at once).
#ifndef VYX_INTERNAL_IMAGE_HEADER_H
#define VYX_INTERNAL_IMAGE_HEADER_H

#include <cstdint>

namespace vyx_image {

// Width x height as the PNG IHDR or the JPEG frame header of the file at
// `path` claims; 0 when the file cannot be opened, is no regular file, or
// its header cannot be read. Reads the file only up to that header.
uint64_t ClaimedPixelsOfFile(const char* path);

}  // namespace vyx_image

#endif
