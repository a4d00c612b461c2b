// Allocation of the pixel buffer a decoder writes into.
#ifndef VYX_INTERNAL_PIXEL_BUFFER_H
#define VYX_INTERNAL_PIXEL_BUFFER_H

#include <cstddef>

namespace vyx_image {

// `size` uninitialised bytes, to be released with ReleasePixelBuffer (or
// free()); null when out of memory. Large buffers are placed on transparent
// huge pages where the system offers them: a 12-megapixel photo otherwise
// takes nine thousand page faults, about a quarter of its decoding time.
unsigned char* AllocatePixelBuffer(size_t size);

// Gives back `size` bytes from AllocatePixelBuffer (or any malloc-family
// buffer of that size). Each thread keeps the last one it gave back of a
// moderate size, for the next decode of a similar picture: small pictures
// read one after another (section images, thumbnails) would otherwise get a
// fresh buffer each time, and glibc hands a freed buffer of that size back to
// the kernel, so every read paid its page faults again.
void ReleasePixelBuffer(unsigned char* buffer, size_t size);

}  // namespace vyx_image

#endif
