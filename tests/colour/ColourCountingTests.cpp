// The pixel loop on its own: what it reads, and that the fast loop the
// indexing run uses counts exactly like the literal one.
#include <climits>
#include <cstdint>
#include <vector>

#include <gtest/gtest.h>

#include "PLMImageIndexing.h"
#include "counting/FastColourCounting.h"
#include "counting/LiteralColourCounting.h"

namespace {

std::vector<int> countsOf(const PLMReferenceColor* records, int recordCount) {
  std::vector<int> counts;
  for (int i = 0; i < recordCount; ++i) counts.push_back(records[i].Count);
  return counts;
}

}  // namespace

TEST(ColourCounting, ReadsOnlyRgbOfPixelsAfterTheFirst) {
  PLMImageIndexing indexer;
  // RGBA: the background differs from pixel 1 only in alpha, so pixel 1 is
  // background; pixel 2 is pure red.
  const unsigned char bytes[] = {255, 255, 255, 0, 255, 255, 255, 9, 255, 0, 0, 255};
  EXPECT_EQ(plm_colour::countColoursLiteral(indexer._TabCol, indexer._NbCol, bytes, 3, 4), 1);
  EXPECT_EQ(indexer._TabCol[8].Count, 1);
  // No pixels: the bytes are never touched.
  EXPECT_EQ(plm_colour::countColoursLiteral(indexer._TabCol, indexer._NbCol, nullptr, 0, 3), 0);
  EXPECT_EQ(plm_colour::countColoursFast(indexer._TabCol, indexer._NbCol, nullptr, 0, 3), 0);
}

TEST(ColourCounting, CountsStopAtTheIntLimit) {
  PLMImageIndexing indexer;
  indexer._TabCol[8].Count = INT_MAX - 1;
  const unsigned char bytes[] = {255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 0, 0};
  for (auto count : {plm_colour::countColoursLiteral, plm_colour::countColoursFast}) {
    EXPECT_EQ(count(indexer._TabCol, indexer._NbCol, bytes, 4, 3), 3);
    EXPECT_EQ(indexer._TabCol[8].Count, INT_MAX);
  }
}

// A coarse grid of the RGB cube, with a background colour that occurs in it.
TEST(ColourCounting, FastCountsLikeLiteral) {
  constexpr int kStep = 5;
  std::vector<unsigned char> bytes = {100, 100, 100};
  for (int r = 0; r < 256; r += kStep)
    for (int g = 0; g < 256; g += kStep)
      for (int b = 0; b < 256; b += kStep)
        bytes.insert(bytes.end(),
                     {static_cast<unsigned char>(r), static_cast<unsigned char>(g), static_cast<unsigned char>(b)});
  const int64_t pixels = static_cast<int64_t>(bytes.size() / 3);
  PLMImageIndexing literal;
  PLMImageIndexing fast;
  const int64_t literalClassified =
      plm_colour::countColoursLiteral(literal._TabCol, literal._NbCol, bytes.data(), pixels, 3);
  const int64_t fastClassified = plm_colour::countColoursFast(fast._TabCol, fast._NbCol, bytes.data(), pixels, 3);
  EXPECT_EQ(literalClassified, pixels - 2);
  EXPECT_EQ(fastClassified, literalClassified);
  EXPECT_EQ(countsOf(fast._TabCol, fast._NbCol), countsOf(literal._TabCol, literal._NbCol));
}
