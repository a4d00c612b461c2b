/*
 * Prepares the repeated channel limits that the block test loads, and classifies short runs pixel
 * by pixel.
 */
#include "PixelBlocks.h"

namespace plm_toolkit {

PixelClassifier::PixelClassifier(int bytesPerPixel, const ChannelRanges& ranges)
    : _bytesPerPixel(bytesPerPixel), _ranges(ranges) {
  // Repeats the limits byte by byte, so each 16-byte load lines up with its channels.
  for (int i = 0; i < 64; ++i) {
    _low[i] = ranges.low[i % bytesPerPixel];
    _high[i] = ranges.high[i % bytesPerPixel];
  }
}

uint64_t PixelClassifier::allOf(int count) const {
  const uint64_t bits = _bytesPerPixel == 4 ? kRgbaPixelBits : kRgbPixelBits;
  const int used = count * _bytesPerPixel;
  // Shifting by 64 is undefined, hence the test. Five RGB pixels use 15 bits and give 0x1249.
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

}  // namespace plm_toolkit
