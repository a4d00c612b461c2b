// Indexing in strips against the whole-image run: the same table afterwards
// (names, counts, order) and the same counters, for any way of cutting the
// pixels into strips; and refusals where the whole-image run refuses.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PLMImageIndexing.h"
#include "PLMStripColorIndexing.h"
#include "TestSupport.h"
#include "VyxPixelImage.h"
#include "VyxString.h"

namespace {

// What two runs must agree on. Names and counts are kept in table order, so records that end up
// sorted differently make the snapshots unequal even when the totals match.
struct Snapshot {
  std::vector<std::string> names;
  std::vector<int> counts;
  int pixels = 0;
  int processed = 0;
  bool operator==(const Snapshot& other) const {
    return names == other.names && counts == other.counts && pixels == other.pixels && processed == other.processed;
  }
};

Snapshot snapshotOf(const PLMImageIndexing& indexer) {
  Snapshot snapshot;
  // Only the records in use are taken, not the spare capacity behind them.
  for (int i = 0; i < indexer._NbCol; ++i) {
    snapshot.names.emplace_back(indexer._TabCol[i].Name.ConvertToChar());
    snapshot.counts.push_back(indexer._TabCol[i].Count);
  }
  snapshot.pixels = indexer._NbPixels;
  snapshot.processed = indexer._NbProcessedPixels;
  return snapshot;
}

::testing::AssertionResult wholeRunGivesTheSame(PLMImageIndexing start, std::vector<unsigned char> bytes, int width,
                                                int height, int bytesPerPixel, const std::vector<long long>& cuts,
                                                const Snapshot& strips) {
  // The indexer and the bytes arrive by value, so this run cannot disturb the caller's. The vector
  // owns the pixels, which is why the image is told never to free them.
  VyxPixelImage image(0, 0, VyxPixelImageFormatRGB);
  image.Modify(width, height, bytesPerPixel == 4 ? VyxPixelImageFormatRGBA : VyxPixelImageFormatRGB, bytes.data(),
               VyxDeallocatePixelsNever);
  if (start.runColorIndexing(&image) != 0) return ::testing::AssertionFailure() << "whole-image run failed";
  if (snapshotOf(start) == strips) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "strips cut after " << cuts.size() << " places differ from the whole run";
}

// Runs `start` over the pixels cut at `cuts` (pixel offsets) and compares.
void expectStripsLikeWholeRun(const PLMImageIndexing& start, const std::vector<unsigned char>& bytes, int width,
                              int height, int bytesPerPixel, const std::vector<long long>& cuts,
                              const std::string& what) {
  // Works on a copy, so the same starting indexer, with any counts it carries, is still untouched
  // for the whole-image run at the end.
  PLMImageIndexing indexer = start;
  PLMStripColorIndexing run(indexer, width, height, bytesPerPixel);
  long long from = 0;
  std::vector<long long> ends = cuts;
  // The end of the image closes the last strip, so `cuts` holds inner places only and must be
  // ascending. For 5917 pixels, cuts at 1, 1 and 2 give strips of 1, 0, 1 and 5915 pixels; the
  // empty one must be accepted too.
  ends.push_back(static_cast<long long>(width) * height);
  for (long long end : ends) {
    ASSERT_EQ(run.addPixels(bytes.data() + from * bytesPerPixel, end - from), 0) << what;
    from = end;
  }
  // The result is read from the indexer only after finish() has succeeded.
  ASSERT_EQ(run.finish(), 0) << what;
  EXPECT_TRUE(wholeRunGivesTheSame(start, bytes, width, height, bytesPerPixel, cuts, snapshotOf(indexer))) << what;
}

std::vector<unsigned char> randomImage(std::mt19937& random, int pixels, int bytesPerPixel) {
  std::vector<unsigned char> bytes(static_cast<size_t>(pixels) * bytesPerPixel);
  std::uniform_int_distribution<int> byte(0, 255);
  std::uniform_int_distribution<int> runLength(1, 60);
  // Runs of one colour and stretches of the background, as in product shots.
  for (int p = 0; p < pixels;) {
    const int end = std::min(pixels, p + runLength(random));
    // True for 64 of 256 values, so about one run in four repeats the background.
    const bool background = byte(random) < 64;
    unsigned char colour[3] = {static_cast<unsigned char>(byte(random)), static_cast<unsigned char>(byte(random)),
                               static_cast<unsigned char>(byte(random))};
    for (; p < end; ++p) {
      unsigned char* pixel = &bytes[static_cast<size_t>(p) * bytesPerPixel];
      // The first pixel defines the background, so it must take a fresh colour: at p == 0 there is
      // nothing to copy from yet.
      std::copy_n(background && p > 0 ? &bytes[0] : colour, 3, pixel);
      if (bytesPerPixel == 4) pixel[3] = static_cast<unsigned char>(byte(random));
    }
  }
  return bytes;
}

std::vector<long long> randomCuts(std::mt19937& random, long long pixels, int count) {
  // Both ends are included: a cut at 0 makes the first strip empty, one at `pixels` the last.
  std::uniform_int_distribution<long long> at(0, pixels);
  std::vector<long long> cuts(static_cast<size_t>(count));
  for (long long& cut : cuts) cut = at(random);
  // The caller turns neighbouring cuts into lengths, so an unsorted list would give negative ones.
  std::sort(cuts.begin(), cuts.end());
  return cuts;
}

TEST(StripIndexing, AnyCutGivesTheWholeImageRun) {
  std::mt19937 random(20261224);
  PLMImageIndexing predefined;
  // Boxes the lookup tables cannot hold go through the reference loop.
  PLMImageIndexing edited;
  int count = 0;
  // The pointer leads into the indexer's own table, so the writes below change `edited` itself.
  PLMReferenceColor* records = edited.getColorArray(count);
  records[3].dH = std::numeric_limits<float>::quiet_NaN();
  records[5].H = -0.25f;
  records[9].dS = 5.0f;
  struct Case {
    const char* what;
    // Cases share the indexers by pointer. No counts build up between them, because each
    // comparison starts from a copy.
    const PLMImageIndexing* start;
    int width, height, bytesPerPixel;
  };
  // The 21 x 11 image has 231 pixels, too few for the tables. The last case has a single row, so
  // its list of row cuts is empty and the strip is the whole image.
  const Case kCases[] = {
      {"predefined, RGB", &predefined, 97, 61, 3}, {"predefined, RGBA", &predefined, 64, 40, 4},
      {"edited boxes", &edited, 80, 50, 3},        {"below the size for tables", &predefined, 21, 11, 3},
      {"one row", &predefined, 700, 1, 3},
  };
  for (const Case& c : kCases) {
    const int pixels = c.width * c.height;
    const std::vector<unsigned char> bytes = randomImage(random, pixels, c.bytesPerPixel);
    std::vector<long long> rows;
    // One cut after each row but the last: for 97 x 61 these are 97, 194 and so on up to 5820.
    for (int y = 1; y < c.height; ++y) rows.push_back(static_cast<long long>(y) * c.width);
    expectStripsLikeWholeRun(*c.start, bytes, c.width, c.height, c.bytesPerPixel, {}, std::string(c.what) + ", whole");
    expectStripsLikeWholeRun(*c.start, bytes, c.width, c.height, c.bytesPerPixel, rows, std::string(c.what) + ", rows");
    // The first strip holds nothing but the pixel that defines the background, so that colour has
    // to be remembered across calls.
    expectStripsLikeWholeRun(*c.start, bytes, c.width, c.height, c.bytesPerPixel, {1, 1, 2},
                             std::string(c.what) + ", the background alone, then empty strips");
    expectStripsLikeWholeRun(*c.start, bytes, c.width, c.height, c.bytesPerPixel, randomCuts(random, pixels, 9),
                             std::string(c.what) + ", random cuts");
  }
}

TEST(StripIndexing, CountsAddToEarlierRunsAndSaturate) {
  std::mt19937 random(7);
  const std::vector<unsigned char> bytes = randomImage(random, 64 * 64, 3);
  PLMImageIndexing earlier;
  VyxPixelImage image(0, 0, VyxPixelImageFormatRGB);
  // The image gets its own copy, so `bytes` stays as it was for the comparison below.
  std::vector<unsigned char> copy = bytes;
  image.Modify(64, 64, VyxPixelImageFormatRGB, copy.data(), VyxDeallocatePixelsNever);
  ASSERT_EQ(earlier.runColorIndexing(&image), 0);
  // Three more hits bring this record to the int limit and a fourth must leave it there. It is set
  // after the first run so that the second starts from it.
  earlier._TabCol[0].Count = std::numeric_limits<int>::max() - 3;
  expectStripsLikeWholeRun(earlier, bytes, 64, 64, 3, {100, 2000}, "a second run on one indexer");
}

TEST(StripIndexing, RefusedLikeTheWholeImageRun) {
  // Room for 64 RGB pixels, the most that a single call below may deliver.
  const std::vector<unsigned char> bytes(64 * 3, 200);
  struct Case {
    const char* what;
    int width, height, bytesPerPixel;
    long long delivered;
    int pixelsAfter;  // _NbPixels afterwards
  };
  // The last case has 2^30 pixels, which fit an int, but at 3 bytes each they need 3221225472
  // bytes, above the int limit of 2147483647. It delivers no pixels, so no such buffer is needed.
  const Case kCases[] = {
      {"fewer pixels than announced", 8, 8, 3, 63, 64},
      {"more pixels than announced", 4, 4, 3, 17, 16},
      {"two bytes per pixel", 8, 8, 2, 0, 64},
      {"negative size", -8, 8, 3, 0, 0},
      {"2^31 bytes of pixels", 32768, 32768, 3, 0, 32768 * 32768},
  };
  for (const Case& c : kCases) {
    PLMImageIndexing indexer;
    const Snapshot before = snapshotOf(indexer);
    PLMStripColorIndexing run(indexer, c.width, c.height, c.bytesPerPixel);
    // The result is not checked here: whatever addPixels() answers, finish() must report the
    // failure.
    if (c.delivered > 0) run.addPixels(bytes.data(), std::min<long long>(c.delivered, 64));
    if (c.delivered > 64) run.addPixels(bytes.data(), c.delivered - 64);
    EXPECT_EQ(run.finish(), PLM_E_FAIL) << c.what;
    // A refusal is final; asking again must not turn it into a success or touch the table.
    EXPECT_EQ(run.finish(), PLM_E_FAIL) << c.what << ", a second time";
    Snapshot after = snapshotOf(indexer);
    EXPECT_EQ(after.counts, before.counts) << c.what;
    EXPECT_EQ(after.processed, 0) << c.what;
    // The announced pixel count is stored even when the run is refused, except that a negative
    // size leaves 0. The processed count stays 0 throughout.
    EXPECT_EQ(after.pixels, c.pixelsAfter) << c.what;
  }
  PLMImageIndexing indexer;
  PLMStripColorIndexing run(indexer, 8, 8, 3);
  // A null buffer for a non-empty strip is refused at once, not only at finish().
  EXPECT_EQ(run.addPixels(nullptr, 64), PLM_E_FAIL);
}

TEST(StripIndexing, SharedPhotographsInStripsOfRows) {
  PLM_REQUIRE_SHARED_DATA(dataDir);
  int checked = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir + "/photos")) {
    const std::string extension = entry.path().extension().string();
    // Six photographs keep the running time down. Directory order is unspecified, so which six are
    // taken can differ between machines.
    if ((extension != ".png" && extension != ".jpg") || checked >= 6) continue;
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(entry.path().c_str()), VyxReadOnly, 0);
    ASSERT_NE(image, nullptr) << entry.path();
    int width = 0, height = 0;
    image->GetSize(width, height);
    const int bytesPerPixel = image->GetBitsPerPixel() / 8;
    // The pixels are copied out because the image is released before they are used. The cast comes
    // first so that the product is computed in size_t and not in int.
    const std::vector<unsigned char> bytes(image->GetPixels(),
                                           image->GetPixels() + static_cast<size_t>(width) * height * bytesPerPixel);
    image->Release();
    std::vector<long long> strips;
    // A cut every 64 rows: a height of 150 gives cuts after rows 64 and 128 and a last strip of 22
    // rows. A height of exactly 128 gets one cut and no empty strip.
    for (int y = 64; y < height; y += 64) strips.push_back(static_cast<long long>(y) * width);
    expectStripsLikeWholeRun(PLMImageIndexing(), bytes, width, height, bytesPerPixel, strips, entry.path().string());
    ++checked;
  }
}

}  // namespace
