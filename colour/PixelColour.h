// The colour of one pixel as the colour side reads it: the first three bytes,
// each divided by 255 in single precision. Shared by the counting loop and
// threshold learning so both apply the background rule identically.
#ifndef PLM_COLOUR_PIXEL_COLOUR_H
#define PLM_COLOUR_PIXEL_COLOUR_H

namespace plm_colour {

constexpr float kByteScale = 255.0f;

struct PixelRgb {
  float r;
  float g;
  float b;
};

inline PixelRgb pixelRgbAt(const unsigned char* pixel) {
  return PixelRgb{pixel[0] / kByteScale, pixel[1] / kByteScale, pixel[2] / kByteScale};
}

// Equal bytes give equal quotients and distinct bytes distinct ones, so this
// is the byte comparison; a fourth (alpha) byte plays no part.
inline bool sameRgb(const PixelRgb& a, const PixelRgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

}  // namespace plm_colour

#endif
