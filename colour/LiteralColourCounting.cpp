// The reference pixel loop: every non-background pixel converted by the host
// and tested against every record in order. Allocates nothing.
#include <climits>
#include <cstdint>

#include "ColourCounting.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace plm_colour {

namespace {

constexpr float kByteScale = 255.0f;

struct Rgb {
  float r;
  float g;
  float b;
};

Rgb rgbAt(const unsigned char* pixel) {
  return Rgb{pixel[0] / kByteScale, pixel[1] / kByteScale, pixel[2] / kByteScale};
}

// Equal bytes give equal quotients and distinct bytes distinct ones, so this
// is the byte comparison; the alpha byte plays no part.
bool sameRgb(const Rgb& a, const Rgb& b) { return a.r == b.r && a.g == b.g && a.b == b.b; }

void addOneSaturated(int& count) {
  if (count < INT_MAX) ++count;
}

}  // namespace

int64_t countColoursLiteral(PLMReferenceColor* records, int recordCount, const unsigned char* bytes,
                            int64_t pixelCount, int bytesPerPixel) {
  if (pixelCount <= 0) return 0;
  // Pixel 0 defines the background, so the scan starts at 1.
  const Rgb background = rgbAt(bytes);
  const int64_t end = pixelCount * bytesPerPixel;
  int64_t classified = 0;
  for (int64_t offset = bytesPerPixel; offset < end; offset += bytesPerPixel) {
    const Rgb colour = rgbAt(bytes + offset);
    if (sameRgb(colour, background)) continue;
    float h = 0.0f;
    float s = 0.0f;
    float v = 0.0f;
    VyxConvertFloatRGBToFloatHSV(colour.r, colour.g, colour.b, &h, &s, &v);
    for (int i = 0; i < recordCount; ++i) {
      if (records[i].checkColorHSVDistance(h, s, v) != 0) addOneSaturated(records[i].Count);
    }
    ++classified;
  }
  return classified;
}

}  // namespace plm_colour
