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

namespace plm_toolkit {

constexpr int kBlockPixels = 16;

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

}  // namespace plm_toolkit

#endif
