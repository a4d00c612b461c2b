// The reference pixel loop: every non-background pixel converted by the host
// and tested against every record in order. Allocates nothing.
#include "counting/LiteralColourCounting.h"

#include <climits>
#include <cstdint>

#include "PixelColour.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace plm_colour {

namespace {

// Many runs on one indexer add up; a count stops at the int limit instead of
// wrapping to a negative number.
void addOneSaturated(int& count) {
  if (count < INT_MAX) ++count;
}

}  // namespace

int64_t countColoursLiteral(PLMReferenceColor* records, int recordCount, const unsigned char* bytes, int64_t pixelCount,
                            int bytesPerPixel) {
  if (pixelCount <= 0) return 0;
  // Pixel 0 defines the background, so the scan starts at 1.
  return countColoursLiteralAgainst(records, recordCount, bytes, 1, pixelCount, bytesPerPixel, bytes);
}

int64_t countColoursLiteralAgainst(PLMReferenceColor* records, int recordCount, const unsigned char* bytes,
                                   int64_t first, int64_t end, int bytesPerPixel,
                                   const unsigned char* backgroundPixel) {
  const PixelRgb background = pixelRgbAt(backgroundPixel);
  const int64_t endOffset = end * bytesPerPixel;
  int64_t classified = 0;
  for (int64_t offset = first * bytesPerPixel; offset < endOffset; offset += bytesPerPixel) {
    const PixelRgb colour = pixelRgbAt(bytes + offset);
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
