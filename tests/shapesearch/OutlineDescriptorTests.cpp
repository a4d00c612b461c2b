// The outline descriptor: what it takes of a picture, its invariance to
// turns and mirrors, its distance, and its storage form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "OutlineBlob.h"
#include "OutlineDescriptor.h"
#include "SignatureFixtures.h"

namespace {

using plm_shapesearch::OutlineDescriptor;
using plm_test::kSectionSide;

OutlineDescriptor outlineOf(const std::vector<unsigned int>& words, int side = kSectionSide) {
  OutlineDescriptor outline;
  EXPECT_TRUE(plm_shapesearch::describeOutlineWords(words.data(), static_cast<unsigned short>(side),
                                                    static_cast<unsigned short>(side), outline));
  return outline;
}

// The picture turned a quarter clockwise, or mirrored left to right: exact
// on the raster, so the outline must come out the same up to its shift
// and direction.
std::vector<unsigned int> quarterTurned(const std::vector<unsigned int>& words) {
  std::vector<unsigned int> turned(words.size());
  for (int y = 0; y < kSectionSide; ++y)
    for (int x = 0; x < kSectionSide; ++x)
      turned[x * kSectionSide + (kSectionSide - 1 - y)] = words[y * kSectionSide + x];
  return turned;
}

std::vector<unsigned int> mirrored(const std::vector<unsigned int>& words) {
  std::vector<unsigned int> flipped(words.size());
  for (int y = 0; y < kSectionSide; ++y)
    for (int x = 0; x < kSectionSide; ++x)
      flipped[y * kSectionSide + (kSectionSide - 1 - x)] = words[y * kSectionSide + x];
  return flipped;
}

TEST(OutlineDescriptor, TurnsAndMirrorsLeaveItsDistanceAtNothing) {
  const std::vector<unsigned int> l = plm_test::sectionWords(plm_test::lShape());
  const OutlineDescriptor outline = outlineOf(l);
  ASSERT_EQ(outline.values.size(), plm_shapesearch::kOutlineValueCount);
  // Not quite 0: the even spacing starts at another pixel of the contour.
  EXPECT_LT(plm_shapesearch::outlineDistance(outline, outlineOf(quarterTurned(l))), 0.05);
  EXPECT_LT(plm_shapesearch::outlineDistance(outline, outlineOf(mirrored(l))), 0.05);
  // Turned by an angle the raster does not keep, and drawn larger: near, and
  // far nearer than another shape.
  const OutlineDescriptor turned =
      outlineOf(plm_test::sectionWords(plm_test::transformed(plm_test::lShape(), 0.7, 3.0)));
  const OutlineDescriptor square = outlineOf(plm_test::sectionWords(plm_test::squareShape()));
  const OutlineDescriptor gear = outlineOf(plm_test::sectionWords(plm_test::gearShape()));
  const double near = plm_shapesearch::outlineDistance(outline, turned);
  EXPECT_LT(3.0 * near, plm_shapesearch::outlineDistance(outline, square));
  EXPECT_LT(3.0 * near, plm_shapesearch::outlineDistance(outline, gear));
  // Symmetric, and nothing from itself.
  EXPECT_NEAR(plm_shapesearch::outlineDistance(square, gear), plm_shapesearch::outlineDistance(gear, square), 1e-6);
  EXPECT_NEAR(plm_shapesearch::outlineDistance(gear, gear), 0.0, 1e-3);
}

TEST(OutlineDescriptor, TheLargestPartsOuterContourOnly) {
  // A gear's axle hole and a speck beside it change nothing: only the
  // largest part's outer boundary is traced.
  std::vector<unsigned int> gear = plm_test::sectionWords(plm_test::gearShape());
  const OutlineDescriptor alone = outlineOf(gear);
  gear[3 * kSectionSide + 3] = plm_test::kBlackWord;
  gear[3 * kSectionSide + 4] = plm_test::kBlackWord;
  EXPECT_EQ(outlineOf(gear).values, alone.values);
  std::vector<unsigned int> filled = plm_test::sectionWords(plm_test::Shape{{plm_test::gearShape()[0][0]}});
  EXPECT_EQ(outlineOf(filled).values, alone.values);
}

TEST(OutlineDescriptor, PicturesWithoutAnOutlineHaveNone) {
  std::vector<unsigned int> blank(kSectionSide * kSectionSide, plm_test::kWhiteWord);
  OutlineDescriptor outline;
  outline.values.assign(3, 1.0f);
  EXPECT_FALSE(plm_shapesearch::describeOutlineWords(blank.data(), kSectionSide, kSectionSide, outline));
  EXPECT_TRUE(outline.values.empty());
  blank[100 * kSectionSide + 100] = plm_test::kBlackWord;  // one pixel: no contour of three
  EXPECT_FALSE(plm_shapesearch::describeOutlineWords(blank.data(), kSectionSide, kSectionSide, outline));
  EXPECT_FALSE(plm_shapesearch::describeOutlineWords(nullptr, 0, 0, outline));
  // Without an outline there is no distance either.
  EXPECT_LT(
      plm_shapesearch::outlineDistance(OutlineDescriptor(), outlineOf(plm_test::sectionWords(plm_test::lShape()))),
      0.0);
}

TEST(OutlineDescriptor, LargePicturesAreTracedOnACoarserRaster) {
  // The same square at 1000 pixels a side: sampled down to 512 or fewer, the
  // same outline as at 200 within the raster's steps.
  constexpr int kLarge = 1000;
  std::vector<unsigned int> large(kLarge * kLarge, plm_test::kWhiteWord);
  for (int y = 300; y < 700; ++y)
    for (int x = 200; x < 800; ++x) large[y * kLarge + x] = plm_test::kBlackWord;
  std::vector<unsigned int> small(kSectionSide * kSectionSide, plm_test::kWhiteWord);
  for (int y = 60; y < 140; ++y)
    for (int x = 40; x < 160; ++x) small[y * kSectionSide + x] = plm_test::kBlackWord;
  EXPECT_LT(plm_shapesearch::outlineDistance(outlineOf(large, kLarge), outlineOf(small)), 0.05);
}

TEST(OutlineBlob, HalfPrecisionRoundTripsAndBadBlobsAreRefused) {
  struct Case {
    float value;
    float expected;
  };
  const Case kCases[] = {{0.0f, 0.0f},
                         {1.0f, 1.0f},
                         {-2.5f, -2.5f},
                         {65504.0f, 65504.0f},
                         {1e5f, INFINITY},
                         {0.1f, 0.0999755859375f},
                         {5.9604645e-8f, 5.9604645e-8f},
                         {1e-9f, 0.0f},
                         {0.00006103515625f, 0.00006103515625f}};
  for (const Case& c : kCases)
    EXPECT_EQ(plm_shapesearch::floatOfHalf(plm_shapesearch::halfOf(c.value)), c.expected) << c.value;
  EXPECT_TRUE(std::isnan(plm_shapesearch::floatOfHalf(plm_shapesearch::halfOf(NAN))));

  const OutlineDescriptor outline = outlineOf(plm_test::sectionWords(plm_test::gearShape()));
  const std::string blob = plm_shapesearch::outlineBlob(outline);
  ASSERT_EQ(blob.size(), plm_shapesearch::kOutlineBlobBytes);
  OutlineDescriptor read;
  ASSERT_TRUE(plm_shapesearch::outlineFromBlob(blob.data(), blob.size(), read));
  for (std::size_t i = 0; i < outline.values.size(); ++i)
    EXPECT_NEAR(read.values[i], outline.values[i], 1e-3 * std::fabs(outline.values[i]) + 1e-7) << i;
  EXPECT_LT(plm_shapesearch::outlineDistance(read, outline), 1e-3);

  std::string infinite = blob;
  infinite[0] = '\x00';
  infinite[1] = '\x7C';
  for (const std::string& bad : {blob.substr(1), blob + "x", infinite, std::string()}) {
    read.values.assign(2, 0.0f);
    EXPECT_FALSE(plm_shapesearch::outlineFromBlob(bad.data(), bad.size(), read)) << bad.size();
    EXPECT_TRUE(read.values.empty());
  }
}

}  // namespace
