// The background of border mode: the pixels joined to the image border,
// through up, down, left and right neighbours, whose colour lies within a
// tolerance of the border's dominant colour (or which are transparent).
#ifndef PLM_TOOLKIT_BORDER_REGION_H
#define PLM_TOOLKIT_BORDER_REGION_H

#include <cstdint>
#include <vector>

namespace plm_toolkit {

struct Rgb8 {
  unsigned char r = 0;
  unsigned char g = 0;
  unsigned char b = 0;
};

// The most frequent colour among the opaque border pixels, robust to noise:
// the densest cell of a 16-level grid, refined to the median of the pixels
// in and around that cell. False when no border pixel is opaque.
bool dominantBorderColour(const unsigned char* pixels, int width, int height, int bytesPerPixel, Rgb8& colour);

// Marks the region in `mask` (resized to width x height; 2 for a region
// pixel) and paints its pixels `paint`. Returns the number of region pixels.
// A scanline fill over runs with an explicit stack of seeds: no recursion,
// each pixel tested a bounded number of times.
int64_t paintBorderRegion(unsigned char* pixels, int width, int height, int bytesPerPixel, Rgb8 dominant,
                          bool hasDominant, int tolerance, Rgb8 paint, std::vector<uint8_t>& mask);

constexpr uint8_t kRegionPixel = 2;

}  // namespace plm_toolkit

#endif
