// Filling drawn sections, and the equivalence of the run fill with the stack
// walk that defines the result.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionFill.h"
#include "SectionFixtures.h"

using namespace plm_test;
using namespace plm_profile;

namespace {

// The filling as defined: white from the corner, then a column-by-column
// scan starting one stack walk per red or green pixel.
void fillSectionByStackWalks(unsigned int* pixels, int width, int height) {
  const long long capacity = fillStackCapacity(width, height);
  fillByStackWalk(pixels, width, height, 0, 0, kWhite, capacity);
  for (int column = 0; column < width; ++column) {
    for (int row = 0; row < height; ++row) {
      const unsigned int pixel = pixels[column + row * width];
      if (pixel == kRed) fillByStackWalk(pixels, width, height, column, row, kBlack, capacity);
      if (pixel == kGreen) fillByStackWalk(pixels, width, height, column, row, kWhite, capacity);
    }
  }
}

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

  EXPECT_EQ(countColour(profile, kBlack), 13472);
  EXPECT_EQ(countColour(profile, kWhite), 26528);
  for (int row = 0; row < 200; ++row) {
    for (int column = 0; column < 200; ++column) {
      const bool material = column >= 20 && column <= 180 && row >= 52 && row <= 148;
      const bool hole = column >= 68 && column <= 132 && row >= 84 && row <= 116;
      ASSERT_EQ(pixelAt(profile, column, row), material && !hole ? kBlack : kWhite) << column << "," << row;
    }
  }

  const std::vector<unsigned int> once = rasterOf(profile);
  profile.fillSection();
  EXPECT_EQ(rasterOf(profile), once) << "a second fill changes nothing";
}

TEST(Fill, FreshRasterTurnsWhiteWithoutOverflow) {
  PLMImageProfile profile;
  testing::internal::CaptureStdout();
  profile.fillSection();
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(countColour(profile, kWhite), 40000);

  PLMImageProfile walked;
  testing::internal::CaptureStdout();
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
  EXPECT_EQ(countColour(profile, kBlack), 2 * 65 * 97);
  EXPECT_EQ(countColour(profile, kWhite), 40000 - 2 * 65 * 97);
  EXPECT_EQ(pixelAt(profile, 100, 100), kWhite) << "the gap between the faces";
}

TEST(Fill, CornerAlreadyPaintedEndsTheCornerFill) {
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
  const std::vector<Case> kCases = {
      {"white crosses green, stops at red", {G, Gn, G, R, G}, {W, W, W, B, B}},
      {"black crosses red, stops at green", {R, G, R, Gn, G, R}, {B, B, B, W, W, B}},
      {"red corner starts black at once", {R, G, Gn, G}, {B, B, W, W}},
      {"black and white stop both fills", {G, B, R, W, Gn, G}, {W, B, B, W, W, W}},
      {"other words are crossed", {kOther, R, kOther, Gn, kOther}, {W, B, B, W, W}},
  };
  for (const Case& c : kCases) {
    std::vector<unsigned int> walked = c.row;
    std::vector<unsigned int> runs = c.row;
    const int width = static_cast<int>(walked.size());
    fillSectionByStackWalks(walked.data(), width, 1);
    fillSectionByRuns(runs.data(), width, 1);
    EXPECT_EQ(walked, c.filled) << c.name << " (stack walk)";
    EXPECT_EQ(runs, c.filled) << c.name << " (runs)";
  }
}

TEST(Fill, FullStackPrintsOnceAndKeepsWhatWasPainted) {
  PLMImageProfile profile;
  testing::internal::CaptureStdout();
  const long long peak = fillByStackWalk(profile._Pixels, 200, 200, 0, 0, kWhite, 1000);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: max is reached, change it!!!\n");
  EXPECT_EQ(peak, 1000);
  const int white = countColour(profile, kWhite);
  EXPECT_GT(white, 0);
  EXPECT_LT(white, 40000);
  EXPECT_EQ(white + countColour(profile, kGrey), 40000);

  // A start entry alone fills a stack of one; a stop colour there empties it.
  std::vector<unsigned int> pixels = {kGrey, kGrey};
  testing::internal::CaptureStdout();
  fillByStackWalk(pixels.data(), 2, 1, 1, 0, kBlack, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "ERROR: max is reached, change it!!!\n");
  EXPECT_EQ(pixels, (std::vector<unsigned int>{kGrey, kBlack}));
  testing::internal::CaptureStdout();
  fillByStackWalk(pixels.data(), 2, 1, 1, 0, kBlack, 1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
}

// A small deterministic generator, so that failures replay.
class Random {
 public:
  explicit Random(unsigned int seed) : _state(seed) {}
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
        for (unsigned int& pixel : expected)
          pixel = random.next(100) < share ? kPalette[1 + random.next(5)] : kGrey;
        std::vector<unsigned int> widest = expected;
        std::vector<unsigned int> baseline = expected;
        fillSectionByStackWalks(expected.data(), width, height);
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
        const double cx = random.next(1000) / 10.0, cy = random.next(1000) / 10.0;
        const double size = l == 0 ? 20 + random.next(40) : 2 + random.next(20);
        Points points;
        const unsigned int vertices = 3 + random.next(30);
        for (unsigned int v = 0; v < vertices; ++v) {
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
    std::vector<unsigned int> expected = rasterOf(profile);
    std::vector<unsigned int> baseline = expected;
    fillSectionByStackWalks(expected.data(), 200, 200);
    fillSectionByRuns(baseline.data(), 200, 200, FillVectors::Baseline);
    profile.fillSection();
    ASSERT_EQ(rasterOf(profile), expected) << "section " << section;
    ASSERT_EQ(baseline, expected) << "section " << section << " (baseline vectors)";
  }
}

TEST(Fill, EmptyRasterIsLeftAlone) {
  PLMImageProfile zeroWidth;
  zeroWidth._Width = 0;
  zeroWidth.fillSection();
  zeroWidth._Width = 200;
  EXPECT_EQ(countColour(zeroWidth, kGrey), 40000);

  PLMImageProfile bare;
  delete[] bare._Pixels;
  bare._Pixels = nullptr;
  bare.fillSection();  // must not touch a raster it does not have
  EXPECT_EQ(bare._Pixels, nullptr);
}

}  // namespace
