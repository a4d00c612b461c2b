#include "PixelBlocks.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plm_toolkit {

namespace {

// Bits 0, 3, 6, ... 45 and 0, 4, 8, ... 60: one per pixel of a block.
constexpr uint64_t kRgbPixelBits = 0x249249249249ull;
constexpr uint64_t kRgbaPixelBits = 0x1111111111111111ull;

}  // namespace

PixelClassifier::PixelClassifier(int bytesPerPixel, const ChannelRanges& ranges)
    : _bytesPerPixel(bytesPerPixel), _ranges(ranges) {
  for (int i = 0; i < 64; ++i) {
    _low[i] = ranges.low[i % bytesPerPixel];
    _high[i] = ranges.high[i % bytesPerPixel];
  }
}

uint64_t PixelClassifier::allOf(int count) const {
  const uint64_t bits = _bytesPerPixel == 4 ? kRgbaPixelBits : kRgbPixelBits;
  const int used = count * _bytesPerPixel;
  return used >= 64 ? bits : bits & ((uint64_t{1} << used) - 1);
}

uint64_t PixelClassifier::partial(const unsigned char* pixels, int count) const {
  uint64_t mask = 0;
  for (int i = 0; i < count; ++i) {
    const unsigned char* p = pixels + i * _bytesPerPixel;
    bool inside = true;
    for (int c = 0; c < _bytesPerPixel; ++c) inside = inside && p[c] >= _ranges.low[c] && p[c] <= _ranges.high[c];
    if (inside) mask |= uint64_t{1} << (i * _bytesPerPixel);
  }
  return mask;
}

#if defined(__SSE2__)
namespace {

// Per byte: inside when clamping to the range leaves it unchanged.
template <int kBytesPerPixel>
uint64_t insideBytes(const unsigned char* pixels, const uint8_t* lows, const uint8_t* highs) {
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

}  // namespace
#endif

uint64_t PixelClassifier::block(const unsigned char* pixels) const {
#if defined(__SSE2__)
  // A pixel is inside when all its bytes are.
  if (_bytesPerPixel == 4) {
    const uint64_t bytes = insideBytes<4>(pixels, _low, _high);
    return bytes & (bytes >> 1) & (bytes >> 2) & (bytes >> 3) & kRgbaPixelBits;
  }
  const uint64_t bytes = insideBytes<3>(pixels, _low, _high);
  return bytes & (bytes >> 1) & (bytes >> 2) & kRgbPixelBits;
#else
  return partial(pixels, kBlockPixels);
#endif
}

}  // namespace plm_toolkit
