// Mapping of polygon coordinates onto the raster and drawing of the loops.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <set>
#include <utility>
#include <vector>

#include "ContourRaster.h"
#include "SectionFixtures.h"

using namespace plm_test;
using namespace plm_profile;

namespace {

using Pixel = std::pair<int, int>;  // column, row

// Collects positions as (column, row) pairs in a set, so two results compare equal whatever order
// the pixels were drawn in. The scan stops at the profile's own _Width and _Height, which lets a
// test shrink the raster by setting those two fields.
std::set<Pixel> pixelsOfColour(const PLMImageProfile& profile, unsigned int colour) {
  std::set<Pixel> pixels;
  for (int row = 0; row < profile._Height; ++row)
    for (int column = 0; column < profile._Width; ++column)
      if (pixelAt(profile, column, row) == colour) pixels.insert({column, row});
  return pixels;
}

// Both corners are inclusive, so an outline from (20, 52) to (180, 148) is 161 by 97 pixels and
// holds 2 * (161 + 97) - 4 = 512 of them. With c0 == c1 or r0 == r1 it collapses to a single line,
// which tests use for straight segments.
std::set<Pixel> rectangleOutline(int c0, int r0, int c1, int r1) {
  std::set<Pixel> pixels;
  for (int row = r0; row <= r1; ++row)
    for (int column = c0; column <= c1; ++column)
      if (onRectangleOutline(column, row, c0, r0, c1, r1)) pixels.insert({column, row});
  return pixels;
}

// The order matters: Reframe sets the box from the polygon, and the drawing maps coordinates
// through that box. Drawing first would use whatever box the profile held before.
void frameAndDraw(PLMImageProfile& profile, const VyxPolyPolygon2D& polygon) {
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
}

// The 10 by 6 box takes 160 of the 200 pixels across, 16 per unit, centred on pixel 100. So x = 0
// lands on 100 - 5 * 16 = 20 and y = 0 on 100 - 3 * 16 = 52; rows grow with y.
TEST(Contour, RectangleWithHoleGivesRedAndGreenOutlines) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  addRectangleWithHole(polygon);
  frameAndDraw(profile, polygon);

  const std::set<Pixel> red = pixelsOfColour(profile, kRed);
  const std::set<Pixel> green = pixelsOfColour(profile, kGreen);
  EXPECT_EQ(red.size(), 512u);
  EXPECT_EQ(green.size(), 192u);
  EXPECT_EQ(red, rectangleOutline(20, 52, 180, 148));
  EXPECT_EQ(green, rectangleOutline(68, 84, 132, 116));
  // Drawing touches nothing but the two outlines; the areas inside and outside them stay grey
  // until a fill.
  EXPECT_EQ(countColour(profile, kGrey), 40000 - 512 - 192);

  const std::vector<unsigned int> once = rasterOf(profile);
  profile.drawContourInImage(polygon);
  EXPECT_EQ(rasterOf(profile), once) << "drawing again changes nothing";
}

// The longer side of the box spans 160 pixels, which leaves 20 on either side, and the box centre
// falls on pixel 100. In the tall case 8 units give 20 pixels a unit, so x = 0, one unit left of
// the centre, maps to column 80.
TEST(Contour, MappingFitsTheBoxWithAMargin) {
  struct Case {
    const char* name;
    double xMin, yMin, xMax, yMax;
    double x, y;
    double column, row;
  };
  const Case kCases[] = {
      {"wide box: width constrains", 0, 0, 10, 6, 0, 0, 20, 52},
      {"wide box: far corner", 0, 0, 10, 6, 10, 6, 180, 148},
      {"tall box: height constrains", 0, 0, 2, 8, 0, 8, 80, 180},
      {"square box takes the height branch", -1, -1, 1, 1, 1, -1, 180, 20},
      {"zero width maps to column 100", 5, 0, 5, 4, 5, 4, 100, 180},
      {"zero height maps to row 100", 0, 3, 8, 3, 8, 3, 180, 100},
      {"no Reframe: inverted start box", 1e6, 1e6, -1e6, -1e6, 12500, -25000, 99, 102},
  };
  for (const Case& c : kCases) {
    const SectionMapping mapping = mappingForBox(c.xMin, c.yMin, c.xMax, c.yMax, 200, 200);
    EXPECT_DOUBLE_EQ(mapping.column(c.x), c.column) << c.name;
    EXPECT_DOUBLE_EQ(mapping.row(c.y), c.row) << c.name;
  }
  // The scale is box length per pixel, not pixels per unit: the start box has extent -2e6, and
  // -2e6 / 160 = -12500. Its sign mirrors both axes, hence 12500 mapping to column 99 above.
  const SectionMapping initial = mappingForBox(1e6, 1e6, -1e6, -1e6, 200, 200);
  EXPECT_EQ(initial.scale, -12500.0);

  // With both extents zero the scale is zero as well, so the centre itself becomes 0 / 0.
  const SectionMapping point = mappingForBox(2, 3, 2, 3, 200, 200);
  EXPECT_TRUE(std::isnan(point.column(2))) << "an empty box maps nothing";
}

// Steps are one pixel long and counted from the start, so a fractional remainder at the far end is
// not drawn. Going from 4.2 to 1.4 has length 2.8 and plots 4.2, 3.2 and 2.2 as columns 4, 3 and
// 2; column 1, where the end would round to, stays empty.
TEST(Contour, SegmentsRoundHalfUpAndLeaveTheirFarEnd) {
  struct Case {
    const char* name;
    double x0, y0, x1, y1;
    std::vector<Pixel> pixels;
  };
  const Case kCases[] = {
      {"horizontal, halves round up", 1.5, 2.5, 4.5, 2.5, {{2, 3}, {3, 3}, {4, 3}, {5, 3}}},
      {"leftwards", 4.2, 1.0, 1.4, 1.0, {{4, 1}, {3, 1}, {2, 1}}},
      {"vertical", 3.0, 1.0, 3.0, 3.9, {{3, 1}, {3, 2}, {3, 3}}},
      {"vertical upwards", 3.0, 3.0, 3.0, 1.0, {{3, 3}, {3, 2}, {3, 1}}},
      {"diagonal, mostly horizontal", 0.0, 0.0, 4.0, 2.0, {{0, 0}, {1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"mostly vertical", 0.0, 0.0, 1.0, 3.0, {{0, 0}, {0, 1}, {1, 2}, {1, 3}}},
      {"mostly vertical, both negative", 2.0, 4.0, 1.0, 1.0, {{2, 4}, {2, 3}, {1, 2}, {1, 1}}},
      {"zero length plots its start", 2.4, 2.6, 2.4, 2.6, {{2, 3}}},
      {"-0.5 rounds to 0", -0.5, 1.0, -0.5, 1.0, {{0, 1}}},
      {"off the raster on the left", -3.0, 2.0, 1.2, 2.0, {{0, 2}, {1, 2}}},
      {"not a number draws nothing", std::numeric_limits<double>::quiet_NaN(), 1.0, 2.0, 2.0, {}},
  };
  for (const Case& c : kCases) {
    PLMImageProfile profile;
    // Shrinking the profile to the size given to RasterTarget keeps the row stride and the scanned
    // area the same for drawing and reading back.
    profile._Width = 8;
    profile._Height = 6;
    drawSegment(RasterTarget{profile._Pixels, 8, 6}, c.x0, c.y0, c.x1, c.y1, kRed);
    const std::set<Pixel> expected(c.pixels.begin(), c.pixels.end());
    EXPECT_EQ(pixelsOfColour(profile, kRed), expected) << c.name;
  }
}

// Straightforward walk over every step, as the rasterisation is defined; the
// drawing only skips the steps that cannot land on the raster.
void drawSegmentStepByStep(const RasterTarget& target, double x0, double y0, double x1, double y1,
                           unsigned int colour) {
  // The longer axis sets the number of steps, and the other coordinate follows the slope. The
  // counters are int, so callers must pass lengths that fit one; the random segments below stay
  // under 1000.
  const double ddx = x1 - x0, ddy = y1 - y0, ax = std::fabs(ddx), ay = std::fabs(ddy);
  if (std::isnan(ax) || std::isnan(ay)) return;
  const double sx = ddx < 0 ? -1 : 1, sy = ddy < 0 ? -1 : 1;
  auto plot = [&](double c, double r) {
    c = std::floor(c);
    r = std::floor(r);
    // The range is checked while the values are still doubles, because converting a double that
    // does not fit an int is undefined. A NaN fails the comparisons and plots nothing.
    if (c >= 0 && c < target.width && r >= 0 && r < target.height)
      target.pixels[static_cast<int>(c) + static_cast<int>(r) * target.width] = colour;
  };
  // Zero width needs its own branch for the zero-length segment: the slope would be 0 / 0 and its
  // one pixel would be lost.
  if (ax == 0) {
    for (int i = 0; i <= ay; ++i) plot(x0 + 0.5, y0 + i * sy + 0.5);
  } else if (ax >= ay) {
    // Multiplying by sx turns the slope into the row change per step in the direction of travel.
    // From (4, 2) to (0, 0) the slope is 0.5 and sx is -1, so the row falls by 0.5 a step.
    const double m = (ddy / ddx) * sx;
    for (int i = 0; i <= ax; ++i) plot(x0 + i * sx + 0.5, y0 + m * i + 0.5);
  } else {
    const double m = ddy / ddx;
    for (int i = 0; i <= ay; ++i) plot(x0 + (i * sy) / m + 0.5, y0 + i * sy + 0.5);
  }
}

TEST(Contour, SegmentsPartlyOffTheRasterMatchTheFullWalk) {
  // A fixed seed and unsigned wrap-around give the same segments in every run, so a failure can be
  // repeated.
  unsigned int seed = 12345;
  auto next = [&seed] {
    seed = seed * 1103515245u + 12345u;
    return static_cast<double>((seed >> 8) % 100000) / 100.0 - 250.0;  // -250 .. 750
  };
  // One raster pair for all segments, each segment in its own colour word,
  // so that a pixel wrongly drawn or missed shows after that segment.
  std::vector<unsigned int> expected(200 * 200, kGrey), actual(200 * 200, kGrey);
  for (unsigned int i = 1; i <= 3000; ++i) {
    const double x0 = next(), y0 = next(), x1 = next(), y1 = next();
    drawSegmentStepByStep(RasterTarget{expected.data(), 200, 200}, x0, y0, x1, y1, i);
    drawSegment(RasterTarget{actual.data(), 200, 200}, x0, y0, x1, y1, i);
    // ASSERT rather than EXPECT: both rasters accumulate, so one wrong pixel could go on failing
    // for the segments after it.
    ASSERT_EQ(actual, expected) << "segment " << x0 << "," << y0 << " -> " << x1 << "," << y1;
  }
}

// A walk over every step would not end for these: steps past 2^53 no longer
// advance in double precision. What lies on the raster is still drawn.
TEST(Contour, SegmentsRunningFarOffTheRasterEndQuickly) {
  PLMImageProfile profile;
  const RasterTarget target{profile._Pixels, 200, 200};
  drawSegment(target, -1e300, 100.2, 150.0, 100.2, kRed);
  drawSegment(target, 1e17, -1e17, -1e17, 1e17, kRed);
  EXPECT_EQ(countColour(profile, kRed), 0) << "the visible part lies beyond 2^53 steps";
  // An infinite length is not NaN, so the segment is still drawn, from row 50 down to the last
  // row, 199.
  drawSegment(target, 50.0, 50.0, 50.0, std::numeric_limits<double>::infinity(), kRed);
  EXPECT_EQ(pixelsOfColour(profile, kRed), rectangleOutline(50, 50, 50, 199));
}

// The rank counts loops, not drawn loops, and starts again with the next face. The empty loop
// therefore takes red, and the rectangle after it is green.
TEST(Contour, LoopColoursFollowTheirRankInTheFace) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  VyxPolyFace2D* left = polygon.AddFace();
  polygon.AddLoop(left);  // no vertices: draws nothing but is the first loop
  addLoop(polygon, left, rectangle(0, 0, 4, 6));
  addLoop(polygon, polygon.AddFace(), rectangle(6, 0, 10, 6));
  frameAndDraw(profile, polygon);

  EXPECT_EQ(pixelsOfColour(profile, kGreen), rectangleOutline(20, 52, 84, 148)) << "second loop of its face";
  EXPECT_EQ(pixelsOfColour(profile, kRed), rectangleOutline(116, 52, 180, 148)) << "first loop of the next face";
}

// Holes that touch their outline are drawn as every other loop: later
// loops over earlier ones, so the shared pixels end green. What the fill
// needs for such a face is kept aside (see FillTests), and the raster left
// is the loops' own.
TEST(Contour, TouchingHolesAreDrawnOverTheirOutline) {
  struct Case {
    const char* name;
    std::vector<Points> firstFace;
    std::set<Pixel> red;
    std::set<Pixel> green;
  };
  // Takes from the expected red the pixels the later, green loop covers.
  auto without = [](std::set<Pixel> pixels, const std::set<Pixel>& drawnOver) {
    for (const Pixel& pixel : drawnOver) pixels.erase(pixel);
    return pixels;
  };
  const std::set<Pixel> outer = rectangleOutline(20, 52, 180, 148);
  const std::set<Pixel> leftHole = rectangleOutline(20, 84, 100, 116);    // (0, 2)-(5, 4)
  const std::set<Pixel> bottomHole = rectangleOutline(20, 52, 180, 100);  // (0, 0)-(10, 3)
  const Case kCases[] = {
      {"hole touching the left side",
       {rectangle(0, 0, 10, 6), rectangle(0, 2, 5, 4)},
       without(outer, leftHole),
       leftHole},
      {"hole sharing three sides",
       {rectangle(0, 0, 10, 6), rectangle(0, 0, 10, 3)},
       without(outer, bottomHole),
       bottomHole},
  };
  for (const Case& c : kCases) {
    PLMImageProfile profile;
    VyxPolyPolygon2D polygon;
    VyxPolyFace2D* face = polygon.AddFace();
    for (const Points& loop : c.firstFace) addLoop(polygon, face, loop);
    frameAndDraw(profile, polygon);
    EXPECT_EQ(pixelsOfColour(profile, kRed), c.red) << c.name;
    EXPECT_EQ(pixelsOfColour(profile, kGreen), c.green) << c.name;
    EXPECT_EQ(countColour(profile, kGrey), 40000 - static_cast<int>(c.red.size() + c.green.size())) << c.name;
    const std::vector<unsigned int> once = rasterOf(profile);
    profile.drawContourInImage(polygon);
    EXPECT_EQ(rasterOf(profile), once) << c.name << ": drawing again changes nothing";
    // Whatever the drawing keeps for the fill must not pile up either: a profile drawn twice and
    // one drawn once have to fill alike.
    PLMImageProfile drawnOnce;
    frameAndDraw(drawnOnce, polygon);
    drawnOnce.fillSection();
    profile.fillSection();
    EXPECT_EQ(rasterOf(profile), rasterOf(drawnOnce)) << c.name << ": nor what the fill gives";
    EXPECT_EQ(countColour(profile, kBlack) + countColour(profile, kWhite), 40000) << c.name;
  }
}

// Near the limits of double the box's extent overflows; the section is
// still framed on it. Scaling by a power of two is exact, so the picture is
// the one of the section at its own scale.
TEST(Contour, SectionsNearTheLimitsOfDoubleAreFramed) {
  // The corners stay finite, 12 * 2^1020 being about 1.35e308, but the width of 24 * 2^1020
  // exceeds DBL_MAX. The second scale is large with a width that still fits.
  const double kScales[] = {std::ldexp(1.0, 1020), std::ldexp(1.0, 1018)};  // widths 2.7e308 and 6.7e307
  auto filled = [](double scale) {
    VyxPolyPolygon2D polygon;
    VyxPolyFace2D* face = polygon.AddFace();
    addLoop(polygon, face, rectangle(-12 * scale, -3 * scale, 12 * scale, 3 * scale));
    addLoop(polygon, face, rectangle(-2 * scale, -1 * scale, 2 * scale, 1 * scale));
    PLMImageProfile profile;
    profile.Reframe(polygon);
    profile.drawContourInImage(polygon);
    profile.fillSection();
    return rasterOf(profile);
  };
  const std::vector<unsigned int> ownScale = filled(1.0);
  // Makes sure the reference has a sizeable black area, so the comparisons below cannot pass on
  // blank pictures.
  EXPECT_GT(std::count(ownScale.begin(), ownScale.end(), kBlack), 5000);
  for (double scale : kScales) EXPECT_EQ(filled(scale), ownScale) << scale;
  EXPECT_EQ(mappingForBox(-12, -3, 12, 3, 200, 200).unit, 1.0) << "a box that fits is mapped as it is";
  EXPECT_EQ(mappingForBox(-DBL_MAX, 0, DBL_MAX, 1, 200, 200).unit, 0.5);
}

TEST(Contour, OneVertexLoopPlotsOnePixel) {
  PLMImageProfile profile;
  // The box is set by hand because framing on a single point would give an empty box, which maps
  // to NaN. Here 2.5 maps to 100 - 2.5 * 16 = 60 and 1.5 to 100 - 1.5 * 16 = 76.
  profile._XMin = 0;
  profile._YMin = 0;
  profile._XMax = 10;
  profile._YMax = 6;
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), Points{{2.5, 1.5}});
  profile.drawContourInImage(polygon);
  EXPECT_EQ(pixelsOfColour(profile, kRed), (std::set<Pixel>{{60, 76}}));
}

TEST(Contour, DegenerateBoxes) {
  struct Case {
    const char* name;
    Points points;
    std::set<Pixel> red;
  };
  const Case kCases[] = {
      {"zero width: column 100", Points{{3, 0}, {3, 4}}, rectangleOutline(100, 20, 100, 180)},
      {"zero height: row 100", Points{{0, 3}, {8, 3}}, rectangleOutline(20, 100, 180, 100)},
      {"one point: nothing", Points{{3, 3}, {3, 3}}, {}},
  };
  for (const Case& c : kCases) {
    PLMImageProfile profile;
    VyxPolyPolygon2D polygon;
    addLoop(polygon, polygon.AddFace(), c.points);
    frameAndDraw(profile, polygon);
    EXPECT_EQ(pixelsOfColour(profile, kRed), c.red) << c.name;
  }
}

// The negative scale flips the point about the centre: -125000 / -12500 = 10 gives column 110, and
// 250000 / -12500 = -20 gives row 80.
TEST(Contour, WithoutReframeTheStartBoxIsUsed) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), Points{{-125000, 250000}});
  profile.drawContourInImage(polygon);
  EXPECT_EQ(pixelsOfColour(profile, kRed), (std::set<Pixel>{{110, 80}}));  // 100 - x / 12500, 100 - y / 12500
}

// Far more vertices than any fixed working array: the dense rectangle must
// come out exactly like the four-vertex one, closing segment included.
TEST(Contour, VeryLongLoopIsDrawnWhole) {
  Points dense;
  const int kPerSide[] = {9375, 5625, 9375, 5625};  // 30000 in all, evenly along the perimeter
  const Points corners = rectangle(0, 0, 10, 6);
  for (int side = 0; side < 4; ++side) {
    const VyxMathPoint2D& a = corners[side];
    const VyxMathPoint2D& b = corners[(side + 1) % 4];
    // The far corner is left out because the next side begins with it at t = 0. Vertices lie about
    // 0.017 pixels apart, so a segment is shorter than one step and plots just its start; the
    // outline is whole only if no vertex is dropped over a pixel's length.
    for (int i = 0; i < kPerSide[side]; ++i) {
      const double t = static_cast<double>(i) / kPerSide[side];
      dense.emplace_back(a.x + (b.x - a.x) * t, a.y + (b.y - a.y) * t);
    }
  }
  ASSERT_EQ(dense.size(), 30000u);
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), dense);
  frameAndDraw(profile, polygon);
  EXPECT_EQ(pixelsOfColour(profile, kRed), rectangleOutline(20, 52, 180, 148));
}

}  // namespace
