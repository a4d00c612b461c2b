// What an image decoder hands back to VyxPixelImage, and the limits every
// decoder applies before it allocates the pixels.
#ifndef VYX_INTERNAL_DECODED_IMAGE_H
#define VYX_INTERNAL_DECODED_IMAGE_H

#include <cstddef>
#include <cstdint>

namespace vyx_image {

// Pixels of a decoded image: width x height, rows back to back, 3 (RGB) or
// 4 (RGBA) bytes per pixel, allocated with malloc and handed over to the
// caller, who frees them with free(). `orientation` is the EXIF orientation
// (1 to 8) the file asks for; the pixels are still as stored.
struct DecodedPixels {
  unsigned char* pixels = nullptr;
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  int orientation = 1;
};

// One line saying why an image could not be decoded. A plain array, not a
// std::string: decoders fill it on paths that libpng and libjpeg leave with
// longjmp, where no object with a destructor may live.
struct DecodeFailure {
  static constexpr size_t kCapacity = 160;
  char text[kCapacity] = {0};
};

// The hard limit: an image is refused when width x height x 4 reaches 2^31
// bytes, since the pixels must stay addressable with the 32-bit signed byte
// offsets callers use.
constexpr uint64_t kMaxImageBytes = uint64_t(1) << 31;
constexpr uint64_t kLimitBytesPerPixel = 4;
constexpr uint64_t kLargestPixelLimit = kMaxImageBytes / kLimitBytesPerPixel - 1;

// Both sides below 2^32, so the product cannot wrap; dividing the limit
// instead of multiplying the product keeps it that way.
inline bool ExceedsImageLimit(uint32_t width, uint32_t height) {
  return uint64_t(width) * height >= kMaxImageBytes / kLimitBytesPerPixel;
}

// What a caller allows one decode to take.
struct DecodeLimits {
  // Images of more pixels are refused from their header (at most
  // kLargestPixelLimit takes effect).
  uint64_t maxPixels = kLargestPixelLimit;
};

inline uint64_t EffectivePixelLimit(const DecodeLimits& limits) {
  return limits.maxPixels < kLargestPixelLimit ? limits.maxPixels : kLargestPixelLimit;
}

inline bool ExceedsPixelLimit(uint32_t width, uint32_t height, const DecodeLimits& limits) {
  return uint64_t(width) * height > EffectivePixelLimit(limits);
}

// Copies `text` into `failure`, truncating if needed.
void SetFailure(DecodeFailure& failure, const char* text);
// "image too large: W x H pixels (the limit is N)".
void SetTooLargeFailure(DecodeFailure& failure, uint64_t width, uint64_t height, const DecodeLimits& limits);

}  // namespace vyx_image

#endif
