// Counting while decoding against the library's own run on the file: the
// same table afterwards for JPEG and PNG, the pictures that must be read
// whole refused before any row, and unreadable files named as such.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PLMImageIndexing.h"
#include "ProductShotImages.h"
#include "StreamedIndexing.h"
#include "TestSupport.h"
#include "VyxString.h"
#include "VyxUnicodeString.h"

namespace {

using plm_test::Picture;
using plm_toolkit::StreamedIndexing;

// A snapshot of what indexing changes: one count per colour record, then the two pixel totals.
// Equal snapshots before and after a call mean that it left no counts behind.
std::vector<int> countsOf(const PLMImageIndexing& indexer) {
  std::vector<int> counts;
  for (int i = 0; i < indexer._NbCol; ++i) counts.push_back(indexer._TabCol[i].Count);
  counts.push_back(indexer._NbPixels);
  counts.push_back(indexer._NbProcessedPixels);
  return counts;
}

// Taken next to the counts because equal numbers alone would not show that the records had changed
// names or places.
std::vector<std::string> namesOf(const PLMImageIndexing& indexer) {
  std::vector<std::string> names;
  for (int i = 0; i < indexer._NbCol; ++i) names.emplace_back(indexer._TabCol[i].Name.ConvertToChar());
  return names;
}

// Runs the same file through two fresh indexers, one fed in strips and one by the library, so
// neither run can lean on the other's state. The file must be streamable: a picture with alpha
// fails at the first assertion.
void expectStreamedLikeLibrary(const std::string& path) {
  PLMImageIndexing streamed;
  std::string reason;
  ASSERT_EQ(plm_toolkit::indexFileInStrips(path, streamed, reason), StreamedIndexing::kIndexed) << path << reason;
  PLMImageIndexing whole;
  ASSERT_EQ(whole.runColorIndexing(VyxUnicodeString(path.c_str())), 0) << path;
  EXPECT_EQ(countsOf(streamed), countsOf(whole)) << path;
  EXPECT_EQ(namesOf(streamed), namesOf(whole)) << path;
}

// A noisy picture tall enough for many strips, in the layouts files come in.
Picture noisyPicture(int width, int height) {
  Picture picture;
  picture.width = width;
  picture.height = height;
  picture.bytes.resize(static_cast<size_t>(width) * height * 3);
  // A fixed seed, so every run tests the same picture.
  unsigned state = 99;
  for (size_t i = 0; i < picture.bytes.size(); ++i) {
    state = state * 1103515245u + 12345u;
    // i / 3 is the pixel's number. Out of every 97 pixels the first 40 are plain 250, 250, 250,
    // the other 57 noise from the top byte of the state. Pixel 0 is thus plain, and its colour
    // comes back throughout the picture. A row of 301 is 3 * 97 + 10 pixels, so the pattern shifts
    // from row to row.
    picture.bytes[i] = static_cast<unsigned char>((i / 3 % 97 < 40) ? 250 : state >> 24);
  }
  return picture;
}

TEST(StreamedIndexing, JpegAndPngCountAsTheLibraryDoesOnTheWholeFile) {
  const std::string dir = ::testing::TempDir();
  // Neither side is a multiple of 8 or 16, so the JPEG blocks at the right and bottom edges are
  // only partly filled.
  const Picture picture = noisyPicture(301, 257);
  ASSERT_TRUE(plm_test::writeJpegFile(dir + "streamed.jpg", picture, 90));
  ASSERT_TRUE(plm_test::writePngFile(dir + "streamed.png", picture));
  expectStreamedLikeLibrary(dir + "streamed.jpg");
  expectStreamedLikeLibrary(dir + "streamed.png");
  for (const char* shot : {"red_mug.png", "blue_shirt.png"}) expectStreamedLikeLibrary(plm_test::exampleShot(shot));
}

TEST(StreamedIndexing, AlphaIsLeftToTheWholeImagePathAndFailuresSayWhy) {
  const std::string dir = ::testing::TempDir();
  const Picture cut = plm_test::cutOut(plm_test::loadPicture(plm_test::exampleShot("red_mug.png")), 255, 255, 255);
  ASSERT_TRUE(plm_test::writePngFile(dir + "cut_out.png", cut));
  PLMImageIndexing indexer;
  // The state of the unused indexer, which each refused or failed call below must leave in place.
  const std::vector<int> before = countsOf(indexer);
  std::string reason;
  EXPECT_EQ(plm_toolkit::indexFileInStrips(dir + "cut_out.png", indexer, reason), StreamedIndexing::kNotStreamable);
  EXPECT_EQ(countsOf(indexer), before);

  // Cut halfway through its pixels: the decode fails after strips were counted.
  const std::vector<unsigned char> jpeg = plm_test::encodeJpeg(noisyPicture(400, 400), 90);
  const std::string truncated = dir + "truncated.jpg";
  FILE* file = std::fopen(truncated.c_str(), "wb");
  ASSERT_NE(file, nullptr);
  std::fwrite(jpeg.data(), 1, jpeg.size() / 2, file);
  std::fclose(file);
  // One path fails in the middle of decoding, the other on opening. The library's own loader is
  // asked first, as the reason must match its wording exactly.
  for (const std::string& path : {truncated, dir + "no_such_file.jpg"}) {
    VyxString wholeReason;
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0, &wholeReason);
    EXPECT_EQ(image, nullptr);
    EXPECT_EQ(plm_toolkit::indexFileInStrips(path, indexer, reason), StreamedIndexing::kFailed) << path;
    EXPECT_EQ(reason, wholeReason.ConvertToChar());
    // The truncated file had strips counted before it failed, so those counts must be taken back.
    // The same indexer then serves the next path.
    EXPECT_EQ(countsOf(indexer), before) << path;
  }
}

TEST(StreamedIndexing, SharedPhotographs) {
  PLM_REQUIRE_SHARED_DATA(dataDir);
  for (const auto& entry : std::filesystem::recursive_directory_iterator(dataDir + "/photos")) {
    const std::string extension = entry.path().extension().string();
    // The extension is compared as it stands, so ".JPG" and ".jpeg" are passed over. A PNG with
    // alpha among the photographs would fail, since it cannot be streamed.
    if (extension == ".png" || extension == ".jpg") expectStreamedLikeLibrary(entry.path().string());
  }
}

}  // namespace
