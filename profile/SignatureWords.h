// The pixel words the shape descriptor reads, made from a section image.
#ifndef PLM_PROFILE_SIGNATURE_WORDS_H
#define PLM_PROFILE_SIGNATURE_WORDS_H

#include <cstddef>

namespace plm_profile {

// Bytes per source pixel: a section image reads back as red, green, blue,
// alpha (32 bits per pixel).
constexpr int kSectionBytesPerPixel = 4;
constexpr int kSectionBitsPerPixel = 32;

// For each of `count` pixels of four bytes, one word of its first three bytes:
// byte 0 in bits 0-7, byte 1 in bits 8-15, byte 2 in bits 16-23, bits 24-31
// zero (the fourth byte, alpha, is dropped). For red, green, blue, alpha
// pixels that is red + 256 green + 65536 blue.
void sectionWordsFromPixels(const unsigned char* pixels, std::size_t count, unsigned int* words);

}  // namespace plm_profile

#endif
