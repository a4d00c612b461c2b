#include "VyxConvertFloatRGBToFloatHSV.h"

void VyxConvertFloatRGBToFloatHSV(float r, float g, float b, float* h, float* s, float* v) {
  float maximum = r;
  if (g > maximum) maximum = g;
  if (b > maximum) maximum = b;
  float minimum = r;
  if (g < minimum) minimum = g;
  if (b < minimum) minimum = b;
  const float delta = maximum - minimum;

  *v = maximum;
  *s = maximum > 0.0f ? delta / maximum : 0.0f;
  if (!(delta > 0.0f)) {
    *h = 0.0f;
    return;
  }
  // Sector of the hexcone, in sixths of a turn.
  float sixths;
  if (maximum == r) {
    sixths = (g - b) / delta;
    if (sixths < 0.0f) sixths += 6.0f;
  } else if (maximum == g) {
    sixths = (b - r) / delta + 2.0f;
  } else {
    sixths = (r - g) / delta + 4.0f;
  }
  float hue = sixths / 6.0f;
  // A hue a rounding step below 6 sixths is a full turn: keep [0, 1).
  if (hue >= 1.0f) hue = 0.0f;
  *h = hue;
}
