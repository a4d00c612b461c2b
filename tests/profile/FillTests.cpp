// Filling drawn sections, and the equivalence of the run fill with the stack
// walk that defines the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "ContourRaster.h"
#include "SectionFill.h"
#include "SectionFixtures.h"
#include "SectionGeometry.h"
#include "SectionRegions.h"

using namespace plm_test;
using namespace plm_profile;

namespace {

// The order counts: Reframe fits the frame to the polygon, the outlines are then drawn in that
// frame, and the fill works from the outline pixels it finds there. A polygon drawn before Reframe
// would land in the frame of a fresh profile.
void drawAndFill(PLMImageProfile& profile, const VyxPolyPolygon2D& polygon) {
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
}

TEST(Fill, RectangleWithHoleBecomesABlackFrame) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  addRectangleWithHole(polygon);
  testing::internal::CaptureStdout();
  drawAndFill(profile, polygon);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  // The material spans 161 columns and 97 rows, 15617 pixels, and the hole takes 65 x 33 = 2145 of
  // them, which leaves 13472 black. The white count is the rest of the 40000, so no outline colour
  // survives the fill.
  EXPECT_EQ(countColour(profile, kBlack), 13472);
  EXPECT_EQ(countColour(profile, kWhite), 26528);
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 200; ++column) {
      // Both boxes include their borders: the outer outline ends up black with the material, the
      // hole's outline white with the hole.
      const bool material = column >= 20 && column <= 180 && row >= 52 && row <= 148;
      const bool hole = column >= 68 && column <= 132 && row >= 84 && row <= 116;
      ASSERT_EQ(pixelAt(profile, column, row), material && !hole ? kBlack : kWhite) << column << "," << row;
    }
  }

  // Black and white both stop a fill, and after the first call nothing else is left. The second
  // call therefore finds a white corner and no outline pixel to start from.
  const std::vector<unsigned int> once = rasterOf(profile);
  profile.fillSection();
  EXPECT_EQ(rasterOf(profile), once) << "a second fill changes nothing";
}

TEST(Fill, FreshRasterTurnsWhiteWithoutOverflow) {
  // With no outline drawn, the fill from the corner meets no stop colour and has to reach all 200
  // x 200 pixels.
  PLMImageProfile profile;
  testing::internal::CaptureStdout();
  profile.fillSection();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(countColour(profile, kWhite), 40000);

  PLMImageProfile walked;
  testing::internal::CaptureStdout();
  // The same open raster goes through the stack walk directly, to measure its deepest stack.
  // 119305 entries for 40000 pixels means that a pixel can wait on the stack more than once before
  // it is painted, so a capacity of one entry per pixel would not do.
  const long long peak = fillByStackWalk(walked._Pixels, 200, 200, 0, 0, kWhite, fillStackCapacity(200, 200));
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(peak, 119305);
  EXPECT_LT(peak, fillStackCapacity(200, 200));
  EXPECT_EQ(countColour(walked, kWhite), 40000);
}

TEST(Fill, TwoFacesBothBecomeBlack) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), rectangle(0, 0, 4, 6));
  addLoop(polygon, polygon.AddFace(), rectangle(6, 0, 10, 6));
  drawAndFill(profile, polygon);
  // The two faces together are 10 units wide and take columns 20 to 180, which is 16 pixels a
  // unit. A face of 4 x 6 units then covers 4 * 16 + 1 = 65 columns and 6 * 16 + 1 = 97 rows,
  // borders included.
  EXPECT_EQ(countColour(profile, kBlack), 2 * 65 * 97);
  EXPECT_EQ(countColour(profile, kWhite), 40000 - 2 * 65 * 97);
  // Column 100 is 20 + 5 * 16, so it shows x = 5, midway between the edges at 4 and 6.
  EXPECT_EQ(pixelAt(profile, 100, 100), kWhite) << "the gap between the faces";
}

TEST(Fill, CornerAlreadyPaintedEndsTheCornerFill) {
  // A fill that starts on black or white paints nothing. As no red or green pixel is there to
  // start another, the other 39999 pixels must stay grey.
  for (unsigned int corner : {kBlack, kWhite}) {
    PLMImageProfile profile;
    profile._Pixels[0] = corner;
    profile.fillSection();
    EXPECT_EQ(countColour(profile, kGrey), 39999) << std::hex << corner;
  }
}

// Rows of one pixel's height: what each fill crosses and where it stops.
TEST(Fill, FillsCrossTheirOutlineAndStopAtTheOther) {
  constexpr unsigned int G = kGrey, R = kRed, Gn = kGreen, B = kBlack, W = kWhite;
  constexpr unsigned int kOther = 0x00FFFFFFu;  // white without alpha is no stop colour
  struct Case {
    const char* name;
    std::vector<unsigned int> row;
    std::vector<unsigned int> filled;
  };
  // In the first row white runs from the corner over the green pixel and up to the red one, which
  // then starts black for itself and the last pixel. The pixel between green and red turns white
  // because the corner's fill gets there first. In the second row black starts at the corner and
  // stops at green, white takes over from there up to the last red, and that one turns black
  // alone. Starts thus go from left to right, and changing their order would change the result.
  const std::vector<Case> kCases = {
      {"white crosses green, stops at red", {G, Gn, G, R, G}, {W, W, W, B, B}},
      {"black crosses red, stops at green", {R, G, R, Gn, G, R}, {B, B, B, W, W, B}},
      {"red corner starts black at once", {R, G, Gn, G}, {B, B, W, W}},
      {"black and white stop both fills", {G, B, R, W, Gn, G}, {W, B, B, W, W, W}},
      {"other words are crossed", {kOther, R, kOther, Gn, kOther}, {W, B, B, W, W}},
  };
  for (const Case& c : kCases) {
    // Both fills paint in place, so each gets its own copy of the row. With a height of 1 there
    // are just left and right neighbours, which keeps the expected row easy to trace by hand.
    std::vector<unsigned int> walked = c.row;
    std::vector<unsigned int> runs = c.row;
    const int width = static_cast<int>(walked.size());
    EXPECT_FALSE(fillSectionByStackWalks(walked.data(), width, 1)) << c.name;
    fillSectionByRuns(runs.data(), width, 1);
    EXPECT_EQ(walked, c.filled) << c.name << " (stack walk)";
    EXPECT_EQ(runs, c.filled) << c.name << " (runs)";
  }
}

TEST(Fill, FullStackPrintsOnceAndKeepsWhatWasPainted) {
  PLMImageProfile profile;
  testing::internal::CaptureStdout();
  // The same raster needs 119305 entries when nothing holds the walk back, so a limit of 1000 is
  // sure to be hit.
  const long long peak = fillByStackWalk(profile._Pixels, 200, 200, 0, 0, kWhite, 1000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: max is reached, change it!!!\n");
  EXPECT_EQ(peak, 1000);
  const int white = countColour(profile, kWhite);
  EXPECT_GT(white, 0);
  EXPECT_LT(white, 40000);
  // Painted and untouched pixels add up to the whole raster: breaking off leaves no third colour
  // behind.
  EXPECT_EQ(white + countColour(profile, kGrey), 40000);

  // A start entry alone fills a stack of one; a stop colour there empties it.
  std::vector<unsigned int> pixels = {kGrey, kGrey};
  testing::internal::CaptureStdout();
  // The walk starts at column 1 of a raster of 2 x 1. The one entry already fills the stack, so
  // the message appears, yet the start pixel is still painted; its grey neighbour is never
  // reached.
  fillByStackWalk(pixels.data(), 2, 1, 1, 0, kBlack, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: max is reached, change it!!!\n");
  EXPECT_EQ(pixels, (std::vector<unsigned int>{kGrey, kBlack}));
  testing::internal::CaptureStdout();
  // The start pixel is black by now, so its entry is taken off without adding neighbours and the
  // stack ends empty. Nothing is printed, although the capacity is the same as before.
  fillByStackWalk(pixels.data(), 2, 1, 1, 0, kBlack, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A small deterministic generator, so that failures replay.
class Random {
 public:
  explicit Random(unsigned int seed) : _state(seed) {}
  // Unsigned overflow wraps, which gives the step its modulus. The low bits of such a generator
  // repeat after short periods, so the result comes from the bits above 33. It lies from 0 to
  // bound - 1, and bound must not be 0. Each call moves the state on, so an added call changes all
  // the values drawn after it.
  unsigned int next(unsigned int bound) {
    _state = _state * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<unsigned int>((_state >> 33) % bound);
  }

 private:
  unsigned long long _state;
};

// Rasters of every colour in use plus a foreign one, in densities from
// sparse outlines to noise, over sizes around the 64-pixel word boundary.
TEST(Fill, RunFillMatchesTheStackWalksOnRandomRasters) {
  // Grey has to stay first: the rasters pick an outline colour with index 1 + next(5), which
  // reaches the five entries after it.
  const unsigned int kPalette[] = {kGrey, kRed, kGreen, kBlack, kWhite, 0xFF0000FEu};
  // Full-size sections are covered by the drawn ones below.
  const int kSizes[][2] = {{1, 1}, {1, 9}, {9, 1}, {3, 5}, {63, 4}, {64, 3}, {65, 7}, {127, 5}, {130, 40}, {200, 9}};
  const unsigned int kOutlineShare[] = {2, 10, 40, 90};  // percent of pixels not grey
  Random random(20240601);
  for (const auto& size : kSizes) {
    const int width = size[0];
    const int height = size[1];
    for (unsigned int share : kOutlineShare) {
      for (int repeat = 0; repeat < 6; ++repeat) {
        std::vector<unsigned int> expected(static_cast<size_t>(width) * height);
        // The first draw decides whether the pixel is coloured: with a share of 10 the values 0 to
        // 9 out of 0 to 99 do it. A second draw picks the colour and is made for coloured pixels
        // alone.
        for (unsigned int& pixel : expected) pixel = random.next(100) < share ? kPalette[1 + random.next(5)] : kGrey;
        // Both copies are taken before the walks run, since these overwrite their input with the
        // expected result.
        std::vector<unsigned int> widest = expected;
        std::vector<unsigned int> baseline = expected;
        ASSERT_FALSE(fillSectionByStackWalks(expected.data(), width, height));
        // Both vector settings start from the same raster and must agree with the walks pixel for
        // pixel. The whole loop compares 10 sizes, 4 shares and 6 repeats, 240 rasters.
        fillSectionByRuns(widest.data(), width, height, FillVectors::Widest);
        fillSectionByRuns(baseline.data(), width, height, FillVectors::Baseline);
        ASSERT_EQ(widest, expected) << width << "x" << height << ", " << share << "% outline, repeat " << repeat;
        ASSERT_EQ(baseline, expected) << width << "x" << height << ", " << share << "% outline, repeat " << repeat
                                      << " (baseline vectors)";
      }
    }
  }
}

// Random star-shaped faces with holes that may cross them and each other.
TEST(Fill, RunFillMatchesTheStackWalksOnDrawnSections) {
  Random random(7);
  for (int section = 0; section < 60; ++section) {
    VyxPolyPolygon2D polygon;
    const unsigned int faces = 1 + random.next(3);
    for (unsigned int f = 0; f < faces; ++f) {
      VyxPolyFace2D* face = polygon.AddFace();
      const unsigned int loops = 1 + random.next(4);
      for (unsigned int l = 0; l < loops; ++l) {
        // Centres fall anywhere from 0 to 99.9 for the outline and for its holes alike, so a hole
        // may lie inside, across or wholly outside the loop it belongs to.
        const double cx = random.next(1000) / 10.0, cy = random.next(1000) / 10.0;
        // The first loop of a face is its outline, with a size from 20 to 59; the later ones are
        // holes from 2 to 21.
        const double size = l == 0 ? 20 + random.next(40) : 2 + random.next(20);
        Points points;
        const unsigned int vertices = 3 + random.next(30);
        for (unsigned int v = 0; v < vertices; ++v) {
          // The angles rise in equal steps of at most 120 degrees, so however the radius jumps, a
          // loop winds once around its centre and does not cross itself.
          const double angle = 2.0 * kPi * v / vertices;
          const double radius = size * (0.3 + random.next(70) / 100.0);
          points.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
        }
        addLoop(polygon, face, points);
      }
    }
    PLMImageProfile profile;
    profile.Reframe(polygon);
    profile.drawContourInImage(polygon);
    // The fill starts from the drawn outlines with the regions of touching
    // holes painted over them.
    std::vector<unsigned int> expected = rasterOf(profile);
    // The target points into the buffer of expected, so that vector must not be resized or
    // replaced while drawn is in use.
    const RasterTarget drawn{expected.data(), 200, 200};
    const SectionMapping mapping = mappingForBox(profile._XMin, profile._YMin, profile._XMax, profile._YMax, 200, 200);
    RegionRepaint repaint;
    // The repaint stays empty unless outlines touch; then the walks start from the outlines as
    // drawn.
    if (outlinesTouch(expected.data(), 200, 200, PixelBox{0, 0, 199, 199}))
      keepRegionRepaint(polygon, mapping, drawn, repaint);
    applyRegionRepaint(repaint, expected.data(), expected.size());
    // The copy comes after the repaint and before the walks, so that the run fill starts from the
    // same pixels as they do. The profile itself gets no repaint here: fillSection has to arrive
    // at the same result from its own state.
    std::vector<unsigned int> baseline = expected;
    ASSERT_FALSE(fillSectionByStackWalks(expected.data(), 200, 200));
    fillSectionByRuns(baseline.data(), 200, 200, FillVectors::Baseline);
    profile.fillSection();
    ASSERT_EQ(rasterOf(profile), expected) << "section " << section;
    ASSERT_EQ(baseline, expected) << "section " << section << " (baseline vectors)";
  }
}

GeoRing geoRectangle(double x0, double y0, double x1, double y1) { return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}}; }

GeoRing geoCircle(int count, double cx, double cy, double radius) {
  GeoRing ring;
  for (const VyxMathPoint2D& p : regularPolygon(count, cx, cy, radius)) ring.push_back({p.x, p.y});
  return ring;
}

// The rings keep their order, as the first ring of a face is its outline and the others are its
// holes. Faces are added to whatever the polygon already holds.
void buildSection(const GeoSection& section, VyxPolyPolygon2D& polygon) {
  for (const GeoFace& face : section) {
    VyxPolyFace2D* f = polygon.AddFace();
    for (const GeoRing& ring : face) {
      Points points;
      for (const GeoPoint& p : ring) points.emplace_back(p.x, p.y);
      addLoop(polygon, f, points);
    }
  }
}

struct MaterialCheck {
  // This counts the black outline pixels too, unlike the mismatches, which leave out pixels near
  // an outline.
  int black = 0;
  int mismatches = 0;  // pixels clear of every outline whose colour disagrees with the geometry
  std::string firstMismatch;
  double iou = 0.0;
};

// Draws and fills the section; a pixel whose centre lies more than a pixel
// from every outline must be black exactly where the geometry has material
// (nearer ones belong to the outlines, which count as either side).
MaterialCheck checkMaterial(const GeoSection& section) {
  VyxPolyPolygon2D polygon;
  buildSection(section, polygon);
  PLMImageProfile profile;
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  // What the fill needs beside the drawn outlines goes with a copy.
  PLMImageProfile copied(profile);
  // Construction and assignment are separate ways to copy, so both are tried. The copies must be
  // made before the fill: afterwards the pixels alone would carry the result, and a loss of the
  // other state would go unnoticed.
  PLMImageProfile assigned;
  assigned = profile;
  testing::internal::CaptureStdout();
  profile.fillSection();
  copied.fillSection();
  assigned.fillSection();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(rasterOf(copied), rasterOf(profile));
  EXPECT_EQ(rasterOf(assigned), rasterOf(profile));

  const SectionFrame frame(profile._XMin, profile._YMin, profile._XMax, profile._YMax);
  const std::vector<bool> expected = geometricMaterial(section, frame);
  std::vector<bool> black(expected.size());
  MaterialCheck check;
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 200; ++column) {
      const size_t i = column + row * 200;
      // A fatal ASSERT cannot be used in a function that returns a value, so a wrong colour is
      // recorded and the loop goes on.
      EXPECT_TRUE(profile._Pixels[i] == kBlack || profile._Pixels[i] == kWhite) << column << "," << row;
      black[i] = profile._Pixels[i] == kBlack;
      check.black += black[i];
      if (black[i] == expected[i]) continue;
      // The distance to the outlines is worked out just for pixels that disagree, which spares the
      // search through all edges for the rest.
      if (distanceToOutlines(section, frame.x(column), frame.y(row)) <= frame.unitsPerPixel()) continue;
      if (check.mismatches++ == 0)
        check.firstMismatch = "(" + std::to_string(column) + ", " + std::to_string(row) + ")";
    }
  }
  // The ratio takes in the pixels near the outlines as well, so it stays below 1 even for a good
  // fill; the callers ask for more than 0.9.
  check.iou = intersectionOverUnion(black, expected);
  return check;
}

// What a public world map has: holes on, across or a pixel from their
// outline, and islands in lakes. The material is black and the holes white
// wherever the outlines lie.
TEST(Fill, MaterialFollowsTheGeometryWhereHolesTouchTheOutline) {
  const GeoRing square = geoRectangle(0, 0, 10, 10);
  struct Case {
    const char* name;
    GeoSection section;
  };
  // The first ring of a face is material and its further rings are holes. An island is a face of
  // its own that lies in a hole of another face, so the same spot can be a hole of one and
  // material of the next. In the case a pixel inside, 0.08 units at 16 pixels a unit put the
  // hole's edge 1.28 pixels from the outline.
  const Case kCases[] = {
      {"hole on the outline", {{square, geoRectangle(4, 0, 6, 3)}}},
      {"hole touching the outline at a point", {{square, {{5, 0}, {7, 3}, {5, 6}, {3, 3}}}}},
      {"hole reaching the outline along a side", {{square, geoRectangle(0, 4, 5, 6)}}},
      {"hole a pixel inside, along a whole side", {{square, geoRectangle(0.08, 2, 3, 8)}}},
      {"hole across the outline", {{square, geoRectangle(8, 4, 12, 6)}}},
      {"holes across the outline and each other",
       {{square, geoRectangle(-1, -1, 3, 3), geoRectangle(2, 2, 5, 4), geoCircle(40, 10, 10, 2.5)}}},
      {"hole sharing three sides", {{square, geoRectangle(0, 0, 10, 4)}}},
      {"thick-walled tube", {{geoCircle(96, 0, 0, 10), geoCircle(96, 0, 0, 8)}}},
      {"island in a lake", {{square, geoRectangle(2, 2, 8, 8)}, {geoRectangle(4, 4, 6, 6)}}},
      {"island touching the lake shore", {{square, geoRectangle(2, 2, 8, 8)}, {geoRectangle(2, 4, 4, 6)}}},
      {"lake in an island in a lake",
       {{square, geoRectangle(1, 1, 9, 9)},
        {geoRectangle(2, 2, 8, 8), geoRectangle(3, 3, 7, 7)},
        {geoRectangle(4, 4, 6, 6)}}},
      {"lakes in an island touching the shores",
       {{square, geoRectangle(1, 1, 9, 9)},
        {geoRectangle(1, 3, 8, 7), geoRectangle(1, 4, 3, 6)},
        {geoRectangle(2, 4.5, 2.5, 5.5)}}},
  };
  for (const Case& c : kCases) {
    const MaterialCheck check = checkMaterial(c.section);
    EXPECT_EQ(check.mismatches, 0) << c.name << ", first at " << check.firstMismatch;
    // Mismatches near an outline are not counted, so this second measure catches a fill that goes
    // wrong in that band.
    EXPECT_GT(check.iou, 0.9) << c.name;
  }

  // 161 x 161 pixels less a hole of about 3 x 3; the stack walks alone
  // leave 636, the outline.
  const MaterialCheck nearOutline = checkMaterial({{geoRectangle(0, 0, 100, 100), geoRectangle(50, 0.1, 52, 2)}});
  EXPECT_EQ(nearOutline.mismatches, 0) << "first at " << nearOutline.firstMismatch;
  // 161 x 161 is 25921, so the two bounds leave room for 1 to 20 white pixels: the hole must be
  // there, and nothing beyond it may be lost.
  EXPECT_GT(nearOutline.black, 25900);
  EXPECT_LT(nearOutline.black, 161 * 161);
}

// A wall thinner than a pixel: the outlines themselves are all the
// material there is. It stays closed around a white bore.
TEST(Fill, ThinWalledTubeKeepsItsWall) {
  // A diameter of 20 over 160 pixels gives 8 pixels a unit, so the bore of 9.95 leaves a wall of
  // 0.05 * 8 = 0.4 pixels.
  for (double bore : {9.95, 9.9, 9.85}) {
    const GeoSection tube = {{geoCircle(96, 0, 0, 10), geoCircle(96, 0, 0, bore)}};
    // The wall lies so close to the outlines that its pixels are exempt from this check. A gap in
    // it would not show here, hence the walk from the centre below.
    EXPECT_EQ(checkMaterial(tube).mismatches, 0) << bore;
    VyxPolyPolygon2D polygon;
    buildSection(tube, polygon);
    PLMImageProfile profile;
    profile.Reframe(polygon);
    profile.drawContourInImage(polygon);
    profile.fillSection();
    // 4-connected white from the centre must not get out.
    std::vector<bool> reached(40000);
    std::vector<int> stack{100 + 100 * 200};
    // A pixel is marked when it is pushed, not when it is popped, so it enters the stack once.
    reached[stack.back()] = true;
    while (!stack.empty()) {
      const int i = stack.back();
      stack.pop_back();
      const int column = i % 200, row = i / 200;
      // Neighbours beyond the edge become -1. Without the column tests, i - 1 at column 0 would be
      // the last pixel of the row above.
      for (int next :
           {column > 0 ? i - 1 : -1, column < 199 ? i + 1 : -1, row > 0 ? i - 200 : -1, row < 199 ? i + 200 : -1}) {
        // The test for -1 has to come first, as next is used as an index right after it.
        if (next < 0 || reached[next] || profile._Pixels[next] != kWhite) continue;
        reached[next] = true;
        stack.push_back(next);
      }
    }
    EXPECT_FALSE(reached[0]) << "bore " << bore << ": the wall has a gap";
    // The walk starts at the centre without looking at its colour. In a bore filled with black it
    // would stop at once and the check for a gap would pass, so the white centre is asked for
    // separately.
    EXPECT_EQ(pixelAt(profile, 100, 100), kWhite) << bore;
  }
}

// Star-shaped outlines with small holes anywhere in and across them.
TEST(Fill, MaterialFollowsTheGeometryOnRandomFacesWithHoles) {
  Random random(11);
  for (int section = 0; section < 80; ++section) {
    GeoFace face;
    const unsigned int vertices = 12 + random.next(40);
    GeoRing outer;
    for (unsigned int v = 0; v < vertices; ++v) {
      const double angle = 2.0 * kPi * v / vertices;
      // Radii run from 20 to 39.9 around (50, 50). A hole's centre lies up to 39.9 away with a
      // size up to 7.9, so holes fall inside, across and outside the outline.
      const double radius = 20 + random.next(200) / 10.0;
      outer.push_back({50 + radius * std::cos(angle), 50 + radius * std::sin(angle)});
    }
    face.push_back(outer);
    const unsigned int holes = 1 + random.next(6);
    for (unsigned int h = 0; h < holes; ++h) {
      const double distance = random.next(400) / 10.0;
      const double direction = 2.0 * kPi * random.next(360) / 360;
      const double size = 1 + random.next(70) / 10.0;
      face.push_back(geoCircle(3 + random.next(20), 50 + distance * std::cos(direction),
                               50 + distance * std::sin(direction), size));
    }
    const MaterialCheck check = checkMaterial({face});
    ASSERT_EQ(check.mismatches, 0) << "section " << section << ", first at " << check.firstMismatch;
  }
}

TEST(Fill, EmptyRasterIsLeftAlone) {
  PLMImageProfile zeroWidth;
  zeroWidth._Width = 0;
  zeroWidth.fillSection();
  // The width is put back so that the count covers the 40000 pixels of the buffer, which was there
  // all along.
  zeroWidth._Width = 200;
  EXPECT_EQ(countColour(zeroWidth, kGrey), 40000);

  PLMImageProfile bare;
  // The raster is freed by hand before the pointer is cleared, or it would leak.
  delete[] bare._Pixels;
  bare._Pixels = nullptr;
  bare.fillSection();  // must not touch a raster it does not have
  EXPECT_EQ(bare._Pixels, nullptr);
}

}  // namespace
