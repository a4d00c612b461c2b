/*
 * Checks the RGB to HSV conversion in two ways: against hand-written values for named colours, and
 * against a double-precision reference for each of the 16,777,216 byte triples. Both tests go
 * through the same helper, which scales bytes to floats in 0..1 before converting. Hue is a
 * fraction of a full turn, so green is 1/3 rather than 120 degrees.
 */
#include <cmath>

#include <gtest/gtest.h>

#include "VyxConvertFloatRGBToFloatHSV.h"

namespace {

struct Hsv {
  float h, s, v;
};

Hsv convertBytes(int r, int g, int b) {
  // The outputs start at -1, outside the valid range, so one left unwritten by the conversion
  // fails the checks.
  Hsv out{-1.f, -1.f, -1.f};
  VyxConvertFloatRGBToFloatHSV(r / 255.0f, g / 255.0f, b / 255.0f, &out.h, &out.s, &out.v);
  return out;
}

// Textbook hexcone in double precision, to bound the float conversion's error.
Hsv referenceHexcone(int r, int g, int b) {
  const double R = r / 255.0, G = g / 255.0, B = b / 255.0;
  const double mx = std::fmax(R, std::fmax(G, B)), mn = std::fmin(R, std::fmin(G, B)), d = mx - mn;
  double h = 0.0;
  // With d zero the colour is grey, and dividing by it would give NaN, so hue stays 0.
  if (d > 0) {
    if (mx == R)
      h = std::fmod((G - B) / d + 6.0, 6.0);
    else if (mx == G)
      h = (B - R) / d + 2.0;
    else
      h = (R - G) / d + 4.0;
  }
  // Hue was counted in sixths of the wheel: magenta gives (0 - 1) / 1 + 6 = 5, then 5 / 6.
  return Hsv{static_cast<float>(h / 6.0), static_cast<float>(mx > 0 ? d / mx : 0.0), static_cast<float>(mx)};
}

}  // namespace

TEST(RgbToHsv, NamedColoursLandOnTheWheel) {
  struct Case {
    const char* name;
    int r, g, b;
    float h, s, v;
  };
  const Case kCases[] = {
      {"black", 0, 0, 0, 0.f, 0.f, 0.f},
      {"white", 255, 255, 255, 0.f, 0.f, 1.f},
      {"mid grey", 128, 128, 128, 0.f, 0.f, 128 / 255.f},
      {"red", 255, 0, 0, 0.f, 1.f, 1.f},
      {"yellow", 255, 255, 0, 1 / 6.f, 1.f, 1.f},
      {"green", 0, 255, 0, 1 / 3.f, 1.f, 1.f},
      {"cyan", 0, 255, 255, 0.5f, 1.f, 1.f},
      {"blue", 0, 0, 255, 2 / 3.f, 1.f, 1.f},
      {"magenta", 255, 0, 255, 5 / 6.f, 1.f, 1.f},
  };
  for (const Case& c : kCases) {
    const Hsv got = convertBytes(c.r, c.g, c.b);
    EXPECT_FLOAT_EQ(got.h, c.h) << c.name;
    EXPECT_FLOAT_EQ(got.s, c.s) << c.name;
    EXPECT_FLOAT_EQ(got.v, c.v) << c.name;
  }
}

// Testing the entire space of byte triples since it is small.
TEST(RgbToHsv, EveryByteTripleStaysInRangeAndNearTheHexcone) {
  int worst = 0;
  for (int r = 0; r < 256; ++r) {
    for (int g = 0; g < 256; ++g) {
      for (int b = 0; b < 256; ++b) {
        const Hsv got = convertBytes(r, g, b);
        // A NaN makes each of these comparisons false, so it counts as out of range.
        const bool inRange =
            got.h >= 0.f && got.h < 1.f && got.s >= 0.f && got.s <= 1.f && got.v >= 0.f && got.v <= 1.f;
        if (!inRange) {
          ADD_FAILURE() << "out of range for " << r << "," << g << "," << b;
          // Range and hexcone failures share this counter; the eleventh ends the test rather than
          // flooding the log.
          if (++worst > 10) return;
          continue;
        }
        if (r == g && g == b && got.h != 0.f) ADD_FAILURE() << "achromatic hue not 0 for " << r;
        const Hsv want = referenceHexcone(r, g, b);
        // Near the red wrap the reference may say 1 - epsilon where ours says 0.
        const float hueError = std::fmin(std::fabs(got.h - want.h), 1.f - std::fabs(got.h - want.h));
        if (hueError > 1e-6f || std::fabs(got.s - want.s) > 1e-6f || std::fabs(got.v - want.v) > 0.f) {
          ADD_FAILURE() << "far from the hexcone for " << r << "," << g << "," << b;
          if (++worst > 10) return;
        }
      }
    }
  }
}
