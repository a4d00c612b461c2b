/*
 * Packs four-byte pixels into integer words in one pass, writing into an array the caller must
 * size for count words.
 */
#include "SignatureWords.h"

namespace plm_profile {

namespace {

constexpr unsigned kSecondByteShift = 8;
constexpr unsigned kThirdByteShift = 16;

}  // namespace

void sectionWordsFromPixels(const unsigned char* pixels, std::size_t count, unsigned int* words) {
  for (std::size_t i = 0; i < count; ++i) {
    const unsigned char* pixel = pixels + i * kSectionBytesPerPixel;
    // Bytes 1, 2, 3, 255 give 1 + 512 + 196608 = 197121.
    words[i] = static_cast<unsigned int>(pixel[0]) | (static_cast<unsigned int>(pixel[1]) << kSecondByteShift) |
               (static_cast<unsigned int>(pixel[2]) << kThirdByteShift);
  }
}

}  // namespace plm_profile
