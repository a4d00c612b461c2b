// The background pre-pass: which pixels each mode takes as background, and
// that the library, run after it, counts exactly the others.
#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ColourAnalyser.h"
#include "ToolkitReference.h"

namespace {

using plm_test::Picture;
using plm_toolkit::BackgroundMode;
using plm_toolkit::BackgroundOptions;
using plm_toolkit::ColourAnalyser;
using plm_toolkit_test::referenceBackground;
using plm_toolkit_test::referenceCounts;

// Paints small pictures in memory and holds the background pre-pass against a separate reference.
// Each case picture goes both to the reference, which marks background pixels and counts the
// colours of the rest, and to a ColourAnalyser, whose totals and per-box counts must agree. The
// painters draw their variation from a fixed hash instead of a random generator, so a failing case
// repeats exactly. Two further tests call the dominant border colour and the mode name conversions
// directly.
struct Colour {
  unsigned char r, g, b, a;
};

constexpr Colour kGround{255, 255, 255, 255};
constexpr Colour kProduct{200, 30, 30, 255};
constexpr Colour kInk{10, 10, 10, 255};

// A picture painted by `colourAt(x, y)`.
Picture paint(int width, int height, int bytesPerPixel, const std::function<Colour(int, int)>& colourAt) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bytesPerPixel = bytesPerPixel;
  // Rows outside, columns inside: this gives the row-by-row byte order, and puts colourAt(0, 0) at
  // pixel 0, on which the kFirst cases depend.
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const Colour c = colourAt(x, y);
      picture.bytes.insert(picture.bytes.end(), {c.r, c.g, c.b});
      if (bytesPerPixel == 4) picture.bytes.push_back(c.a);
    }
  }
  return picture;
}

bool inside(int x, int y, int left, int top, int right, int bottom) {
  // Right and bottom are exclusive, so areas are plain products: (10, 8, 30, 22) covers 20 * 14 =
  // 280 pixels.
  return x >= left && x < right && y >= top && y < bottom;
}

// Deterministic noise in [0, span).
int noise(int x, int y, int span) {
  // Unsigned arithmetic lets the products wrap without undefined behaviour. The two factors
  // differ, so swapping x and y generally gives another value, which cutOut and blobs use to get a
  // second series from the same inputs.
  uint32_t hash = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u;
  hash ^= hash >> 13;
  hash *= 0x5bd1e995u;
  // The shift leaves 17 bits, so the result is never negative; span must be above 0, as it is the
  // divisor.
  return static_cast<int>((hash >> 15) % static_cast<uint32_t>(span));
}

Colour dimmed(Colour c, int by) {
  // Clamps at 0, since a plain subtraction would wrap a dark channel round to a bright one. Equal
  // steps on all channels keep white ground a neutral grey.
  auto down = [by](unsigned char v) { return static_cast<unsigned char>(v > by ? v - by : 0); };
  return Colour{down(c.r), down(c.g), down(c.b), c.a};
}

// A red block on a noisy white ground, with a hole of pure white in it that
// the ground does not reach.
Picture productWithHole() {
  return paint(40, 30, 3, [](int x, int y) {
    // The hole lies within the product rectangle, so it must be tested first or the product would
    // paint over it.
    if (inside(x, y, 16, 12, 24, 18)) return kGround;
    if (inside(x, y, 10, 8, 30, 22)) return kProduct;
    // Noise of 0 to 12 gives greys from 243 to 255: within the tolerance of 24 used by most cases,
    // but partly beyond the 6 of another.
    return dimmed(kGround, noise(x, y, 13));
  });
}

// The product covers the corner: pixel 0 is not background.
Picture productInTheCorner() {
  return paint(40, 30, 3, [](int x, int y) { return inside(x, y, 0, 0, 10, 10) ? kProduct : kGround; });
}

// Transparent ground hiding colours of every kind, and a half-transparent
// edge; the product opaque.
Picture cutOut() {
  return paint(40, 30, 4, [](int x, int y) {
    if (inside(x, y, 10, 8, 30, 22)) return kProduct;
    const unsigned char hidden = static_cast<unsigned char>(noise(x, y, 256));
    // The wider rectangle leaves a ring one pixel wide round the product, 22 * 16 - 280 = 72
    // pixels, with alpha 127, just under half. The expected 1200 - 280 counts this ring as
    // background too.
    const unsigned char alpha = inside(x, y, 9, 7, 31, 23) ? 127 : 0;
    return Colour{hidden, static_cast<unsigned char>(255 - hidden), static_cast<unsigned char>(noise(y, x, 256)),
                  alpha};
  });
}

// A cup on a black base, cut out on a ground of transparent black, the cup
// running off the bottom and right edges: near the ground's colour and
// touching the frame, the base is still product, and so is the rim.
Picture cutOutAtTheFrame() {
  return paint(40, 30, 4, [](int x, int y) {
    if (inside(x, y, 12, 22, 40, 30)) return Colour{0, 0, 0, 255};  // the base
    if (inside(x, y, 16, 6, 40, 22)) return Colour{230, 120, 20, 255};
    if (inside(x, y, 15, 5, 40, 23)) return Colour{128, 64, 10, 140};  // a half-opaque rim
    return Colour{0, 0, 0, static_cast<unsigned char>(noise(x, y, 100))};
  });
}

// An opaque RGBA picture keeps the border rule: the ground touching the
// frame is background.
Picture opaqueRgba() {
  return paint(40, 30, 4, [](int x, int y) { return inside(x, y, 10, 8, 30, 22) ? kProduct : kGround; });
}

// One corridor of ground, a pixel wide, winding through the whole picture
// from the top-left corner: the region is one long path.
Picture serpentine(int side) {
  return paint(side, side, 3, [side](int x, int y) {
    if (y % 2 == 0) return kGround;
    // Odd rows are ink but for one gap, at the right in row 1, at the left in row 3 and so on, so
    // the way down crosses the full width between gaps.
    const bool gapRight = (y / 2) % 2 == 0;
    return (gapRight ? x == side - 1 : x == 0) ? kGround : kInk;
  });
}

// A noisy ground with blobs of many colours, near-white ones among them.
Picture blobs(int seed) {
  return paint(120, 90, 3, [seed](int x, int y) {
    for (int b = 0; b < 12; ++b) {
      // Centres and radii depend only on b and seed, so every pixel sees the same twelve discs.
      // Centres lie in the picture, but a radius of 4 to 21 can carry a disc over the edge, so
      // blobs may touch the border. Where discs overlap, the lowest b wins.
      const int cx = noise(b, seed, 120), cy = noise(seed, b, 90), r = 4 + noise(b, b + seed, 18);
      if ((x - cx) * (x - cx) + (y - cy) * (y - cy) <= r * r) {
        const unsigned char shade = static_cast<unsigned char>(noise(b * 7, seed, 256));
        return Colour{shade, static_cast<unsigned char>(noise(b, 3, 256)), static_cast<unsigned char>(255 - shade),
                      255};
      }
    }
    return dimmed(kGround, noise(x, y, 30));
  });
}

// The picture is held as a function, so it is painted only when its case runs.
struct Case {
  const char* name;
  std::function<Picture()> picture;
  BackgroundMode mode;
  int tolerance;
  int expectedBackground;  // -1: whatever the reference says
};

int countBackground(const std::vector<bool>& background) {
  int count = 0;
  for (bool b : background) count += b;
  return count;
}

}  // namespace

TEST(BackgroundPrepass, TheLibraryCountsExactlyThePixelsThatAreNotBackground) {
  const Case kCases[] = {
      {"hole: first takes only the pure white", productWithHole, BackgroundMode::kFirst, 24, -1},
      {"hole: border takes the noisy ground, not the hole", productWithHole, BackgroundMode::kBorder, 24,
       40 * 30 - 20 * 14},
      {"hole: tolerance below the noise leaves some ground", productWithHole, BackgroundMode::kBorder, 6, -1},
      {"hole: none counts everything", productWithHole, BackgroundMode::kNone, 24, 0},
      {"corner: first takes the product", productInTheCorner, BackgroundMode::kFirst, 24, 100},
      {"corner: border keeps pixel 0 and its colour", productInTheCorner, BackgroundMode::kBorder, 24, 1100},
      {"corner: none counts pixel 0's colour too", productInTheCorner, BackgroundMode::kNone, 24, 0},
      {"cut-out: first", cutOut, BackgroundMode::kFirst, 24, 1200 - 280},
      {"cut-out: border", cutOut, BackgroundMode::kBorder, 24, 1200 - 280},
      {"cut-out: none counts the hidden colours", cutOut, BackgroundMode::kNone, 24, 0},
      {"cut-out at the frame: border keeps the product whole", cutOutAtTheFrame, BackgroundMode::kBorder, 24,
       1200 - (28 * 8 + 25 * 18 - 25)},
      {"cut-out at the frame: first keeps the black base", cutOutAtTheFrame, BackgroundMode::kFirst, 24,
       1200 - (28 * 8 + 25 * 18 - 25)},
      {"opaque RGBA: border takes the ground", opaqueRgba, BackgroundMode::kBorder, 24, 1200 - 280},
      {"serpentine corridor", [] { return serpentine(401); }, BackgroundMode::kBorder, 0, 201 * 401 + 200},
      {"blobs 1", [] { return blobs(1); }, BackgroundMode::kBorder, 24, -1},
      {"blobs 2", [] { return blobs(2); }, BackgroundMode::kBorder, 40, -1},
      {"blobs 3", [] { return blobs(3); }, BackgroundMode::kBorder, 0, -1},
      {"one pixel, none", [] { return paint(1, 1, 3, [](int, int) { return kProduct; }); }, BackgroundMode::kNone, 24,
       0},
      {"one pixel, border", [] { return paint(1, 1, 4, [](int, int) { return kProduct; }); }, BackgroundMode::kBorder,
       24, 1},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const Picture picture = c.picture();
    const BackgroundOptions options{c.mode, c.tolerance};
    const std::vector<bool> background = referenceBackground(picture, options);
    if (c.expectedBackground >= 0) {
      EXPECT_EQ(countBackground(background), c.expectedBackground);
    }

    ColourAnalyser analyser(options);
    const plm_toolkit::ColourAnalysis result =
        analyser.analysePixels(picture.bytes.data(), picture.width, picture.height, picture.bytesPerPixel);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(result.pixels, picture.width * picture.height);
    EXPECT_EQ(result.backgroundPixels, countBackground(background));
    EXPECT_EQ(result.processedPixels, result.pixels - result.backgroundPixels);
    const std::map<std::string, int> expected = referenceCounts(picture, background);
    for (const plm_toolkit::ColourBox& box : analyser.table()) {
      int count = 0, processed = 0, pixels = 0;
      analyser.lastIndexer().getStatForColor(VyxUnicodeString(box.name.c_str()), count, processed, pixels);
      const auto want = expected.find(box.name);
      EXPECT_EQ(count, want == expected.end() ? 0 : want->second) << box.name;
    }
  }
}

TEST(BackgroundPrepass, DominantBorderColourIsTheGroundNotTheMeanOfTheBorder) {
  // Three fifths of the border noisy grey around 128 (split over two grid
  // cells), the rest a product of saturated colours.
  const Picture picture = paint(50, 50, 3, [](int x, int y) {
    // The outermost ring has 196 pixels, 39 of them in this block. Averaging the whole ring would
    // give red near 107 and green near 142, failing both the range around 128 and the equal
    // channels.
    if (x < 20 && y < 20) return Colour{20, 200, 40, 255};
    const unsigned char grey = static_cast<unsigned char>(124 + noise(x, y, 9));
    return Colour{grey, grey, grey, 255};
  });
  plm_toolkit::Rgb8 dominant;
  ASSERT_TRUE(plm_toolkit::dominantBorderColour(picture.bytes.data(), 50, 50, 3, dominant));
  EXPECT_NEAR(dominant.r, 128, 2);
  EXPECT_EQ(dominant.r, dominant.g);
  EXPECT_EQ(dominant.g, dominant.b);

  // With every pixel fully transparent there is no border colour to find, and the call must report
  // that by returning false.
  const Picture clear = paint(4, 4, 4, [](int, int) { return Colour{9, 9, 9, 0}; });
  EXPECT_FALSE(plm_toolkit::dominantBorderColour(clear.bytes.data(), 4, 4, 4, dominant));
}

TEST(BackgroundPrepass, ModeNamesReadBack) {
  for (const BackgroundMode mode : {BackgroundMode::kFirst, BackgroundMode::kBorder, BackgroundMode::kNone}) {
    // Starts from a mode other than the expected one, so a parse that returns true without writing
    // its result is caught.
    BackgroundMode parsed = BackgroundMode::kNone == mode ? BackgroundMode::kFirst : BackgroundMode::kNone;
    EXPECT_TRUE(plm_toolkit::parseBackgroundMode(plm_toolkit::backgroundModeName(mode), parsed));
    EXPECT_EQ(parsed, mode);
  }
  // A refused name, here one with a capital letter, must leave the caller's value as it was.
  BackgroundMode untouched = BackgroundMode::kBorder;
  EXPECT_FALSE(plm_toolkit::parseBackgroundMode("First", untouched));
  EXPECT_EQ(untouched, BackgroundMode::kBorder);
}
