// Allocation of the pixel buffer a decoder writes into.
#ifndef VYX_INTERNAL_PIXEL_BUFFER_H
#define VYX_INTERNAL_PIXEL_BUFFER_H

#include <cstddef>

namespace vyx_image {

// `size` uninitialised bytes, to be released with free(); null when out of
// memory. Large buffers are placed on transparent huge pages where the
// system offers them: a 12-megapixel photo otherwise takes nine thousand
// page faults, about a quarter of its decoding time.
unsigned char* AllocatePixelBuffer(size_t size);

}  // namespace vyx_image

#endif
