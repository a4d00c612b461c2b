// Classifying pixels sixteen at a time: which pixels of a block have every
// channel inside a range of its own. The answer is a mask with one bit per
// pixel at bit bytesPerPixel x i (so that a block of RGB pixels needs no
// repacking), read with the helpers below.
//
// The pre-pass reads every pixel once through this; with SSE2 a block costs
// a few instructions, and blocks all inside or all outside are the rule on
// photographs and product shots alike.
#ifndef PLM_TOOLKIT_PIXEL_BLOCKS_H
#define PLM_TOOLKIT_PIXEL_BLOCKS_H

#include <cstdint>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plm_toolkit {

constexpr int kBlockPixels = 16;
// Bits 0, 3, 6, ... 45 and 0, 4, 8, ... 60: one per pixel of a block.
constexpr uint64_t kRgbPixelBits = 0x249249249249ull;
constexpr uint64_t kRgbaPixelBits = 0x1111111111111111ull;

// Inclusive ranges of red, green, blue and alpha (alpha read only for 4
// bytes per pixel).
struct ChannelRanges {
  uint8_t low[4] = {0, 0, 0, 0};
  uint8_t high[4] = {255, 255, 255, 255};
};

class PixelClassifier {
 public:
  PixelClassifier(int bytesPerPixel, const ChannelRanges& ranges);

  // The 16 pixels at `pixels`.
  uint64_t block(const unsigned char* pixels) const;
  // The first `count` (below 16) pixels at `pixels`.
  uint64_t partial(const unsigned char* pixels, int count) const;

  // The mask with the bits of all `count` pixels set.
  uint64_t allOf(int count) const;
  bool has(uint64_t mask, int pixel) const { return (mask >> (pixel * _bytesPerPixel)) & 1u; }
  int bytesPerPixel() const { return _bytesPerPixel; }

 private:
  int _bytesPerPixel;
  ChannelRanges _ranges;
  alignas(16) uint8_t _low[64];
  alignas(16) uint8_t _high[64];
};

inline int pixelsIn(uint64_t mask) { return __builtin_popcountll(mask); }

// Inline: the block test is the pre-pass's inner loop.
#if defined(__SSE2__)
namespace pixel_blocks_detail {

// Per byte: inside when clamping to the range leaves it unchanged.
template <int kBytesPerPixel>
inline uint64_t insideBytes(const unsigned char* pixels, const uint8_t* lows, const uint8_t* highs) {
  uint64_t bytes = 0;
  for (int r = 0; r < kBytesPerPixel; ++r) {  // 3 or 4 loads of 16 bytes
    const __m128i value = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + 16 * r));
    const __m128i low = _mm_load_si128(reinterpret_cast<const __m128i*>(lows + 16 * r));
    const __m128i high = _mm_load_si128(reinterpret_cast<const __m128i*>(highs + 16 * r));
    const __m128i clamped = _mm_max_epu8(_mm_min_epu8(value, high), low);
    const uint64_t inside = static_cast<uint16_t>(_mm_movemask_epi8(_mm_cmpeq_epi8(clamped, value)));
    bytes |= inside << (16 * r);
  }
  return bytes;
}

}  // namespace pixel_blocks_detail
#endif

inline uint64_t PixelClassifier::block(const unsigned char* pixels) const {
#if defined(__SSE2__)
  // A pixel is inside when all its bytes are.
  if (_bytesPerPixel == 4) {
    const uint64_t bytes = pixel_blocks_detail::insideBytes<4>(pixels, _low, _high);
    return bytes & (bytes >> 1) & (bytes >> 2) & (bytes >> 3) & kRgbaPixelBits;
  }
  const uint64_t bytes = pixel_blocks_detail::insideBytes<3>(pixels, _low, _high);
  return bytes & (bytes >> 1) & (bytes >> 2) & kRgbPixelBits;
#else
  return partial(pixels, kBlockPixels);
#endif
}

}  // namespace plm_toolkit

#endif
