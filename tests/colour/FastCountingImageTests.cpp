// The fast counting loop against the literal one on whole images: every
// record's count and the number of classified pixels must be equal, for
// each kernel, on random and patchy images of awkward sizes, with counts
// carried over from earlier runs, with records the tables do not hold, and
// on the shared photographs.
#include <algorithm>
#include <climits>
#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PLMImageIndexing.h"
#include "TestSupport.h"
#include "VyxPixelImage.h"
#include "VyxString.h"
#include "counting/CountingKernel.h"
#include "counting/FastColourCounting.h"
#include "counting/LiteralColourCounting.h"

namespace {

using plm_colour::CountingKernel;

struct Outcome {
  int64_t classified = 0;
  std::vector<int> counts;
};

using CountFunction = int64_t (*)(PLMReferenceColor*, int, const unsigned char*, int64_t, int);

// Counts on a copy of `records`, so that every path starts from the same counts.
Outcome countOnCopy(const std::vector<PLMReferenceColor>& records, int recordCount, const unsigned char* bytes,
                    int64_t pixels, int bytesPerPixel, CountFunction count) {
  std::vector<PLMReferenceColor> copy = records;
  Outcome outcome;
  outcome.classified = count(copy.data(), recordCount, bytes, pixels, bytesPerPixel);
  for (int i = 0; i < recordCount; ++i) outcome.counts.push_back(copy[i].Count);
  return outcome;
}

Outcome countOnCopy(const std::vector<PLMReferenceColor>& records, int recordCount, const unsigned char* bytes,
                    int64_t pixels, int bytesPerPixel, CountingKernel kernel) {
  std::vector<PLMReferenceColor> copy = records;
  Outcome outcome;
  outcome.classified =
      plm_colour::countColoursThroughTables(copy.data(), recordCount, bytes, pixels, bytesPerPixel, kernel);
  for (int i = 0; i < recordCount; ++i) outcome.counts.push_back(copy[i].Count);
  return outcome;
}

std::vector<PLMReferenceColor> predefinedRecords() {
  PLMImageIndexing indexer;
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  return std::vector<PLMReferenceColor>(records, records + PLMImageIndexing::kTableCapacity);
}

// Every fast path against the literal loop, on the same starting records.
void expectFastCountsLikeLiteral(const std::string& what, const std::vector<PLMReferenceColor>& records,
                                 int recordCount, const unsigned char* bytes, int64_t pixels, int bytesPerPixel) {
  const Outcome literal =
      countOnCopy(records, recordCount, bytes, pixels, bytesPerPixel, plm_colour::countColoursLiteral);
  const Outcome fast = countOnCopy(records, recordCount, bytes, pixels, bytesPerPixel, plm_colour::countColoursFast);
  EXPECT_EQ(fast.classified, literal.classified) << what << ": countColoursFast";
  EXPECT_EQ(fast.counts, literal.counts) << what << ": countColoursFast";
  for (CountingKernel kernel : {CountingKernel::Portable, CountingKernel::Avx2}) {
    const char* name = kernel == CountingKernel::Avx2 ? "AVX2 kernel" : "portable kernel";
    const Outcome tables = countOnCopy(records, recordCount, bytes, pixels, bytesPerPixel, kernel);
    EXPECT_EQ(tables.classified, literal.classified) << what << ": " << name;
    EXPECT_EQ(tables.counts, literal.counts) << what << ": " << name;
  }
}

// Noise: every pixel a new colour, with the background colour sprinkled in.
std::vector<unsigned char> noiseBytes(std::mt19937& random, int64_t pixels, int bytesPerPixel) {
  std::vector<unsigned char> bytes(static_cast<size_t>(pixels * bytesPerPixel));
  std::uniform_int_distribution<int> byte(0, 255);
  for (unsigned char& b : bytes) b = static_cast<unsigned char>(byte(random));
  for (int64_t p = 1; p < pixels; p += 7) std::copy_n(bytes.begin(), 3, bytes.begin() + p * bytesPerPixel);
  return bytes;
}

// Runs of a few colours and of the background, of random lengths, like a
// flat product shot read row after row; alpha varies within runs.
std::vector<unsigned char> patchyBytes(std::mt19937& random, int64_t pixels, int bytesPerPixel) {
  const unsigned char palette[][3] = {{255, 255, 255}, {200, 30, 40}, {20, 90, 200}, {250, 220, 10}, {128, 128, 128}};
  constexpr int kPaletteSize = 5;
  std::uniform_int_distribution<int> colour(0, kPaletteSize - 1);
  std::uniform_int_distribution<int> runLength(1, 400);
  std::uniform_int_distribution<int> byte(0, 255);
  std::vector<unsigned char> bytes(static_cast<size_t>(pixels * bytesPerPixel));
  int64_t p = 0;
  while (p < pixels) {
    const int c = p == 0 ? 0 : colour(random);
    const int64_t end = std::min(pixels, p + runLength(random));
    for (; p < end; ++p) {
      std::copy_n(palette[c], 3, bytes.begin() + p * bytesPerPixel);
      if (bytesPerPixel == 4) bytes[p * bytesPerPixel + 3] = static_cast<unsigned char>(byte(random));
    }
  }
  return bytes;
}

}  // namespace

TEST(FastCountingImages, RandomImagesOfAwkwardSizes) {
  struct Case {
    const char* name;
    int64_t pixels;
    int bytesPerPixel;
    bool patchy;
  };
  // Sizes around the small-image shortcut, the vector width and the tile.
  const Case kCases[] = {
      {"noise, 2 pixels", 2, 3, false},
      {"noise, below the table threshold", 511, 3, false},
      {"noise, at the table threshold", 512, 4, false},
      {"noise, RGB, one pixel past whole tiles", 64 * 80 + 1, 3, false},
      {"noise, RGB, odd size", 100003, 3, false},
      {"noise, RGBA, odd size", 100003, 4, false},
      {"noise, 5 bytes per pixel", 20011, 5, false},
      {"patchy, RGB", 250007, 3, true},
      {"patchy, RGBA with varying alpha", 250007, 4, true},
  };
  std::mt19937 random(20240611);
  const std::vector<PLMReferenceColor> records = predefinedRecords();
  for (const Case& c : kCases) {
    const std::vector<unsigned char> bytes =
        c.patchy ? patchyBytes(random, c.pixels, c.bytesPerPixel) : noiseBytes(random, c.pixels, c.bytesPerPixel);
    expectFastCountsLikeLiteral(c.name, records, 32, bytes.data(), c.pixels, c.bytesPerPixel);
  }
}

// Counts add to what earlier runs left, and stop at the int limit.
TEST(FastCountingImages, CountsCarriedOverAndSaturated) {
  std::mt19937 random(7);
  const std::vector<unsigned char> bytes = patchyBytes(random, 50000, 3);
  std::vector<PLMReferenceColor> records = predefinedRecords();
  for (int i = 0; i < 32; ++i) records[i].Count = i * 1000 - 5000;
  records[1].Count = INT_MAX - 3;   // white
  records[8].Count = INT_MAX;       // red
  records[19].Count = INT_MIN + 1;  // blue
  expectFastCountsLikeLiteral("carried-over counts", records, 32, bytes.data(), 50000, 3);
}

// The table always has 40 records; records behind the 32nd are outside the
// tables' masks and go through the literal loop.
TEST(FastCountingImages, RecordsBeyondTheTablesReach) {
  std::mt19937 random(11);
  const std::vector<unsigned char> bytes = noiseBytes(random, 30000, 3);
  std::vector<PLMReferenceColor> records = predefinedRecords();
  for (int i = 32; i < PLMImageIndexing::kTableCapacity; ++i) records[i] = records[i - 24];
  expectFastCountsLikeLiteral("40 records", records, PLMImageIndexing::kTableCapacity, bytes.data(), 30000, 3);
}

// Tables are derived from the boxes of each run, never kept: a box edited
// between two runs counts with its new extent.
TEST(FastCountingImages, BoxesEditedBetweenRunsCountWithTheirNewExtent) {
  std::mt19937 random(3);
  const std::vector<unsigned char> bytes = noiseBytes(random, 40000, 3);
  PLMImageIndexing fast;
  PLMImageIndexing literal;
  for (int run = 0; run < 3; ++run) {
    for (PLMImageIndexing* indexer : {&fast, &literal}) {
      PLMReferenceColor& red = indexer->_TabCol[8];
      red.dH = 0.042f + 0.2f * static_cast<float>(run);
      red.dS = run == 2 ? -1.0f : 0.85f;
    }
    plm_colour::countColoursFast(fast._TabCol, fast._NbCol, bytes.data(), 40000, 3);
    plm_colour::countColoursLiteral(literal._TabCol, literal._NbCol, bytes.data(), 40000, 3);
    for (int i = 0; i < fast._NbCol; ++i)
      EXPECT_EQ(fast._TabCol[i].Count, literal._TabCol[i].Count) << run << ", " << i;
  }
}

TEST(FastCountingImages, SharedPhotographs) {
  PLM_REQUIRE_SHARED_DATA(dataDir);
  std::vector<std::string> paths;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir + "/photos")) {
    const std::string extension = entry.path().extension().string();
    if (extension == ".png" || extension == ".jpg") paths.push_back(entry.path().string());
  }
  std::sort(paths.begin(), paths.end());
  ASSERT_FALSE(paths.empty());
  const std::vector<PLMReferenceColor> records = predefinedRecords();
  for (const std::string& path : paths) {
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0);
    ASSERT_NE(image, nullptr) << path;
    int width = 0;
    int height = 0;
    image->GetSize(width, height);
    const int64_t pixels = int64_t{width} * height;
    const int bytesPerPixel = image->GetBitsPerPixel() / 8;
    const Outcome literal =
        countOnCopy(records, 32, image->GetPixels(), pixels, bytesPerPixel, plm_colour::countColoursLiteral);
    const Outcome fast =
        countOnCopy(records, 32, image->GetPixels(), pixels, bytesPerPixel, plm_colour::countColoursFast);
    EXPECT_EQ(fast.classified, literal.classified) << path;
    EXPECT_EQ(fast.counts, literal.counts) << path;
    image->Release();
  }
}
