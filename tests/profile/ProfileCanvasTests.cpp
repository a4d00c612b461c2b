// Construction, copies and framing of the section raster.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "SectionFixtures.h"
#include "TestSupport.h"

using namespace plm_test;
using namespace plm_profile;

namespace {

// Checks the state a profile carries before anything is filled: its box, its size members and the
// raster it owns. Reframe tests feed polygons in and compare the box through expectBox, and a
// profile used twice keeps what the first call left, so independent cases take a new one. Copy
// tests change one side afterwards to show that the rasters are separate. The last tests write
// sizes into the public members and run the whole chain of framing, drawing, filling and saving on
// them.
struct Box {
  double xMin, yMin, xMax, yMax;
};

// The bounds are compared exactly, without a tolerance, because Reframe must take them over from
// the vertices unchanged.
void expectBox(const PLMImageProfile& profile, const Box& box, const char* name) {
  EXPECT_EQ(profile._XMin, box.xMin) << name;
  EXPECT_EQ(profile._YMin, box.yMin) << name;
  EXPECT_EQ(profile._XMax, box.xMax) << name;
  EXPECT_EQ(profile._YMax, box.yMax) << name;
}

TEST(ProfileCanvas, FreshProfileIsGreyWithAnEmptyBox) {
  PLMImageProfile profile;
  EXPECT_EQ(profile._Width, 200);
  EXPECT_EQ(profile._Height, 200);
  ASSERT_NE(profile._Pixels, nullptr);
  EXPECT_EQ(countColour(profile, 0xFFCCCCCCu), 40000);
  // Both minima lie above their maxima, which is how an axis without any coordinate is marked.
  expectBox(profile, {1000000.0, 1000000.0, -1000000.0, -1000000.0}, "fresh");
}

TEST(ProfileCanvas, ReframeWidensToTheUnionAndNeverResets) {
  PLMImageProfile profile;
  VyxPolyPolygon2D first;
  addLoop(first, first.AddFace(), rectangle(0, 0, 10, 6));
  profile.Reframe(first);
  expectBox(profile, {0, 0, 10, 6}, "first rectangle");

  VyxPolyPolygon2D second;
  addLoop(second, second.AddFace(), rectangle(5, -2, 8, 3));
  profile.Reframe(second);
  // The second rectangle lies within the first on three sides, so only the lower y bound moves,
  // from 0 to -2.
  expectBox(profile, {0, -2, 10, 6}, "union with the second");

  VyxPolyPolygon2D empty;
  empty.AddLoop(empty.AddFace());  // a face with one loop without vertices
  empty.AddFace();                 // a face without loops
  profile.Reframe(empty);
  expectBox(profile, {0, -2, 10, 6}, "nothing to widen with");
  EXPECT_EQ(countColour(profile, kGrey), 40000) << "framing leaves the raster alone";
}

// Every face and every loop counts, holes included.
TEST(ProfileCanvas, ReframeTakesEveryLoopOfEveryFace) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  VyxPolyFace2D* face = polygon.AddFace();
  addLoop(polygon, face, rectangle(0, 0, 1, 1));
  // This hole sticks out of its face to x = -3, so a framing that looked at outlines only would
  // report 0 instead.
  addLoop(polygon, face, rectangle(-3, 0.5, 0.5, 0.7));
  addLoop(polygon, polygon.AddFace(), rectangle(2, 2, 4, 9));
  profile.Reframe(polygon);
  expectBox(profile, {-3, 0, 4, 9}, "three loops");
}

// An empty axis takes the first coordinate as both bounds, so sections far
// from the origin are framed on their own extent.
TEST(ProfileCanvas, ReframeFramesSectionsBeyondAMillion) {
  struct Case {
    const char* name;
    Points points;
    Box box;
  };
  const Case kCases[] = {
      {"x beyond +1e6", rectangle(3e6, 0, 3e6 + 10, 6), {3e6, 0, 3e6 + 10, 6}},
      {"y beyond +1e6", rectangle(0, 5e6, 10, 5e6 + 6), {0, 5e6, 10, 5e6 + 6}},
      {"both below -1e6", rectangle(-4e6, -2e7, -4e6 + 1, -2e7 + 2), {-4e6, -2e7, -4e6 + 1, -2e7 + 2}},
      {"a single vertex", Points{{7e9, -7e9}}, {7e9, -7e9, 7e9, -7e9}},
      {"exactly at the start bounds", Points{{1e6, -1e6}}, {1e6, -1e6, 1e6, -1e6}},
  };
  // With a plain minimum against the start value, a section at x = 3e6 would keep 1e6 as its lower
  // bound and be framed across two million empty units. Each case needs a fresh profile, as an
  // earlier box would be widened and not replaced.
  for (const Case& c : kCases) {
    PLMImageProfile profile;
    VyxPolyPolygon2D polygon;
    addLoop(polygon, polygon.AddFace(), c.points);
    profile.Reframe(polygon);
    expectBox(profile, c.box, c.name);
  }
}

TEST(ProfileCanvas, ReframeIgnoresCoordinatesThatAreNotNumbers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  // The two axes are judged separately: x takes 1 and 3, y takes 2 and 4, and a vertex with one
  // bad coordinate still gives its other one. The NaN comes first because an empty axis takes over
  // its first coordinate, and comparisons with NaN are false, so it would never be replaced.
  addLoop(polygon, polygon.AddFace(), Points{{nan, nan}, {1, nan}, {nan, 2}, {3, 4}});
  profile.Reframe(polygon);
  expectBox(profile, {1, 2, 3, 4}, "NaN first");

  PLMImageProfile onlyNan;
  VyxPolyPolygon2D nanPolygon;
  addLoop(nanPolygon, nanPolygon.AddFace(), Points{{nan, nan}});
  onlyNan.Reframe(nanPolygon);
  expectBox(onlyNan, {1e6, 1e6, -1e6, -1e6}, "only NaN");
}

TEST(ProfileCanvas, ReframeCountsEveryVertexOfAVeryLongLoop) {
  Points points = regularPolygon(30000, 0, 0, 1);
  // All other vertices lie on the unit circle, so only this one, far into the loop, can produce
  // the bounds -50 and 90.
  points[25000] = VyxMathPoint2D(-50, 90);
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), points);
  profile.Reframe(polygon);
  EXPECT_EQ(profile._XMin, -50);
  EXPECT_EQ(profile._YMax, 90);
}

TEST(ProfileCanvas, CopiesOwnTheirRaster) {
  PLMImageProfile source;
  source._Pixels[7] = kRed;
  source._XMin = -1;
  source._YMax = 5;

  PLMImageProfile copy(source);
  ASSERT_NE(copy._Pixels, source._Pixels);
  EXPECT_EQ(rasterOf(copy), rasterOf(source));
  expectBox(copy, {-1, 1e6, -1e6, 5}, "copy constructed");

  PLMImageProfile assigned;
  // The target gets a pixel of its own first, so the comparison below also shows that assignment
  // overwrites the old contents.
  assigned._Pixels[3] = kBlack;
  assigned = source;
  ASSERT_NE(assigned._Pixels, source._Pixels);
  EXPECT_EQ(rasterOf(assigned), rasterOf(source));
  expectBox(assigned, {-1, 1e6, -1e6, 5}, "assigned");

  // The source is changed only after both copies exist. A raster shared with either of them would
  // show green in word 7.
  source._Pixels[7] = kGreen;
  EXPECT_EQ(copy._Pixels[7], kRed) << "the copy does not follow its source";
  EXPECT_EQ(assigned._Pixels[7], kRed) << "the assigned profile does not follow its source";
}

TEST(ProfileCanvas, AssignmentToItselfKeepsTheRaster) {
  PLMImageProfile profile;
  profile._Pixels[11] = kWhite;
  unsigned int* raster = profile._Pixels;
  PLMImageProfile& alias = profile;
  // Source and target are one object here. An assignment that released its raster before copying
  // would read freed memory, so both the pointer and the contents must survive.
  profile = alias;
  EXPECT_EQ(profile._Pixels, raster);
  EXPECT_EQ(profile._Pixels[11], kWhite);
}

// A host may change the public size members; a copy then holds a raster of
// the size the members give, and the sanitizers check that every raster is
// released exactly once.
TEST(ProfileCanvas, AssignmentAcrossSizesAndWithoutARaster) {
  PLMImageProfile small;
  small._Width = 10;
  small._Height = 20;
  // 10 * 20 gives 200 words, so index 199 is the last one a copy of this size has to carry over.
  small._Pixels[199] = kGreen;

  PLMImageProfile target;
  target = small;
  EXPECT_EQ(target._Width, 10);
  EXPECT_EQ(target._Height, 20);
  EXPECT_EQ(target._Pixels[199], kGreen);

  PLMImageProfile bare;
  delete[] bare._Pixels;
  bare._Pixels = nullptr;
  // The target goes from a raster to none and, further down, back to a full one, so assignment is
  // tried in both directions.
  target = bare;
  EXPECT_EQ(target._Pixels, nullptr);
  PLMImageProfile copyOfBare(bare);
  EXPECT_EQ(copyOfBare._Pixels, nullptr);

  target = PLMImageProfile();
  ASSERT_NE(target._Pixels, nullptr);
  EXPECT_EQ(countColour(target, kGrey), 40000);
}

}  // namespace

namespace {

// A host may write any size into the public members. Sizes beyond the
// 40000 words of the raster, or below one, leave the raster alone in every
// operation, and copies never read past their source (the sanitizers and
// valgrind check the reads and writes).
TEST(ProfileCanvas, SizesTheRasterCannotHoldLeaveItAlone) {
  // 65536 * 65536 is 2^32, which becomes 0 in 32 bits, and -5 * -8 is a harmless looking 40.
  // Looking at the product alone is therefore not enough; each side has to be checked as well.
  const int kSizes[][2] = {{201, 200}, {300, 300}, {40001, 1}, {1, 40001}, {65536, 65536}, {-1, 5}, {-5, -8}, {0, 200}};
  VyxPolyPolygon2D polygon;
  addRectangleWithHole(polygon);
  TempDir folder;
  for (const auto& size : kSizes) {
    PLMImageProfile profile;
    // The box is set while the size is still valid, so the size is the only thing left that can
    // stop the drawing.
    profile.Reframe(polygon);
    profile._Width = size[0];
    profile._Height = size[1];
    profile.drawContourInImage(polygon);
    profile.fillSection();
    const std::string path = folder.file("section.png");
    EXPECT_EQ(profile.save(VyxUnicodeString(path.c_str()), 1), 1000) << size[0] << " x " << size[1];
    EXPECT_FALSE(std::filesystem::exists(path)) << size[0] << " x " << size[1];
    // The full raster is read by its fixed length and not through rasterOf, which would follow the
    // members: 300 * 300 is 90000 words, past the end of the 40000.
    const std::vector<unsigned int> grey(profile._Pixels, profile._Pixels + kCanvasWords);
    EXPECT_EQ(grey, std::vector<unsigned int>(kCanvasWords, kGrey)) << size[0] << " x " << size[1];

    const PLMImageProfile copy(profile);
    PLMImageProfile assigned;
    assigned = profile;
    // The cast gives both list entries the same pointer type, without which the list in the loop
    // has no type.
    for (const PLMImageProfile* other : {&copy, static_cast<const PLMImageProfile*>(&assigned)}) {
      EXPECT_EQ(other->_Width, size[0]);
      EXPECT_EQ(other->_Height, size[1]);
      EXPECT_EQ(std::vector<unsigned int>(other->_Pixels, other->_Pixels + kCanvasWords), grey);
    }
  }
}

// Sizes within the raster are drawn and filled at that size.
TEST(ProfileCanvas, SmallerSizesAreDrawnAtTheirSize) {
  PLMImageProfile profile;
  // 20 pixels stay free on each side, so 50 rows leave 10 for the section. At 10 / 6 pixels per
  // unit the width is 16.7 pixels around column 50, from 41.7 to 58.3, which rounds to 42 and 58.
  profile._Width = 100;
  profile._Height = 50;
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), rectangle(0, 0, 10, 6));
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
  // The height constrains: 6 units over 10 pixels, so columns 42 ... 58 and
  // rows 20 ... 30.
  for (int row = 0; row < 50; ++row)
    for (int column = 0; column < 100; ++column)
      ASSERT_EQ(pixelAt(profile, column, row), column >= 42 && column <= 58 && row >= 20 && row <= 30 ? kBlack : kWhite)
          << column << "," << row;
  // 100 * 50 pixels use the first 5000 words. The remaining 35000 must still be grey, which shows
  // that rows are packed at the new width and nothing is written behind them.
  EXPECT_EQ(std::count(profile._Pixels + 5000, profile._Pixels + kCanvasWords, kGrey), kCanvasWords - 5000);
}

}  // namespace
