// The indexing run: counting, merging, sorting, the two entry points and
// their failures.
#include <climits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ColourTestImages.h"
#include "PLMImageIndexing.h"
#include "TestSupport.h"

namespace {

using namespace plm_colour_test;

// The names of the records in use, in table order.
std::vector<std::string> tableNames(PLMImageIndexing& indexer) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  std::vector<std::string> names;
  // The names are copied into strings, so a list taken before a run stays valid when the run
  // reorders the table.
  for (int i = 0; i < count; ++i) names.emplace_back(records[i].Name.ConvertToChar());
  return names;
}

// The position in the result is the position in the table at this moment. A run sorts the table by
// count, so index 0 then belongs to the most frequent colour and no longer to black.
std::vector<int> tableCounts(PLMImageIndexing& indexer) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  std::vector<int> counts;
  for (int i = 0; i < count; ++i) counts.push_back(records[i].Count);
  return counts;
}

// Hue centres identify the records: they show whether whole records moved.
std::vector<float> tableHues(PLMImageIndexing& indexer) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  std::vector<float> hues;
  for (int i = 0; i < count; ++i) hues.push_back(records[i].H);
  return hues;
}

// The predefined order with the records at `front` moved ahead, in that order.
template <typename T>
std::vector<T> movedToFront(const std::vector<T>& order, const std::vector<int>& front) {
  // With the order a, b, c, d and the front 2, 0 the result is c, a, b, d. The records that are
  // not named keep their order, as a stable sort leaves records with equal counts.
  std::vector<T> result;
  for (int index : front) result.push_back(order[static_cast<size_t>(index)]);
  for (size_t i = 0; i < order.size(); ++i) {
    bool moved = false;
    for (int index : front) moved = moved || static_cast<size_t>(index) == i;
    if (!moved) result.push_back(order[i]);
  }
  return result;
}

std::string mainColours(const PLMImageIndexing& indexer) {
  VyxListValVyxUnicodeString names, percentages;
  indexer.getMainColors(names, percentages);
  std::string text;
  for (int i = 0; i < names.Size(); ++i) {
    text += std::string(i ? " " : "") + names[i].ConvertToChar();
    // A name without a percentage is written without a colon, so lists of different length show up
    // in the compared text.
    if (i < percentages.Size()) text += std::string(":") + percentages[i].ConvertToChar();
  }
  return text;
}

void expectWorkedExampleResult(PLMImageIndexing& indexer, const char* variant) {
  EXPECT_EQ(indexer._NbPixels, 104) << variant;
  // Of the 104 pixels, 100 count as foreground; the others are the first pixel and those with its
  // colour. The five expected counts, 57 + 29 + 9 + 4 + 1, make up the same 100.
  EXPECT_EQ(indexer._NbProcessedPixels, 100) << variant;
  const std::vector<std::string> names = tableNames(indexer);
  const std::vector<int> counts = tableCounts(indexer);
  const std::vector<std::string> frontNames(names.begin(), names.begin() + 5);
  const std::vector<int> frontCounts(counts.begin(), counts.begin() + 5);
  EXPECT_EQ(frontNames, (std::vector<std::string>{"red", "blue", "grey", "black", "yellow"})) << variant;
  EXPECT_EQ(frontCounts, (std::vector<int>{57, 29, 9, 4, 1})) << variant;
  for (size_t i = 5; i < counts.size(); ++i) EXPECT_EQ(counts[i], 0) << variant << " record " << i;
  // The percentages are whole numbers and not always the nearest: 57 and 29 of 100 read 56 and 28,
  // while 9 reads 9. Black with 4 and yellow with 1 are not listed.
  EXPECT_EQ(mainColours(indexer), "red:56 blue:28 grey:9") << variant;
}

// An image that reports whatever size and depth a test needs over a small
// buffer; a run that read pixels it was told about would overrun the buffer.
class ReportingImage : public VyxPixelImage {
 public:
  // The base class is built as an empty image; size and depth come from the overrides below, so no
  // large memory is needed for a huge image.
  ReportingImage(int bitsPerPixel, int width, int height)
      : VyxPixelImage(0, 0, VyxPixelImageFormatRGB), _bits(bitsPerPixel), _width(width), _height(height) {}
  int GetBitsPerPixel() const override { return _bits; }
  void GetSize(int& width, int& height) const override {
    width = _width;
    height = _height;
  }
  unsigned char* GetPixels() override { return _bytes; }

 private:
  int _bits;
  int _width;
  int _height;
  // Eight bytes hold two pixels at 24 or 32 bits. Four pixels read at three bytes each would
  // already need twelve.
  unsigned char _bytes[8] = {255, 255, 255, 0, 0, 0, 0, 0};
};

}  // namespace

// The same pixels come as three bytes each, as four bytes each and through a PNG file, and must
// give the same result. Each block has a new indexer, because counts left by an earlier run would
// be added to.
TEST(ColourIndexingRun, WorkedExampleFromMemoryAndFromPng) {
  const std::vector<Rgb> pixels = workedExamplePixels();
  {
    PLMImageIndexing indexer;
    MemoryImage image = MemoryImage::rgb(kWorkedExampleWidth, kWorkedExampleHeight, pixels);
    ASSERT_EQ(indexer.runColorIndexing(image.get()), 0);
    expectWorkedExampleResult(indexer, "in memory");
  }
  {
    PLMImageIndexing indexer;
    MemoryImage image = MemoryImage::rgba(kWorkedExampleWidth, kWorkedExampleHeight, pixels, 7);
    ASSERT_EQ(indexer.runColorIndexing(image.get()), 0);
    expectWorkedExampleResult(indexer, "in memory, RGBA");
  }
  {
    plm_test::TempDir dir;
    const std::string path = dir.file("worked example.png");
    ASSERT_TRUE(writeRgbPng(path, kWorkedExampleWidth, kWorkedExampleHeight, pixels));
    PLMImageIndexing indexer;
    testing::internal::CaptureStdout();
    ASSERT_EQ(indexer.runColorIndexing(VyxUnicodeString(path.c_str())), 0);
    // A path that can be read prints nothing; the messages belong to the failures.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
    expectWorkedExampleResult(indexer, "PNG file");
  }
}

TEST(ColourIndexingRun, OnePixelMovesItsRecordToTheFront) {
  PLMImageIndexing predefined;
  const std::vector<std::string> predefinedNames = tableNames(predefined);
  const std::vector<float> predefinedHues = tableHues(predefined);

  PLMImageIndexing indexer;
  MemoryImage image = MemoryImage::rgb(2, 1, {kWhite, kRed});
  ASSERT_EQ(indexer.runColorIndexing(image.get()), 0);
  EXPECT_EQ(indexer._NbPixels, 2);
  EXPECT_EQ(indexer._NbProcessedPixels, 1);
  // Counted by record 8 only, merged into record 7, the first red.
  EXPECT_EQ(tableNames(indexer), movedToFront(predefinedNames, {7}));
  EXPECT_EQ(tableHues(indexer), movedToFront(predefinedHues, {7}));
  // The merge empties record 8 into record 7, so the single pixel appears once in the table and
  // the other 31 counts stay 0.
  std::vector<int> expectedCounts(32, 0);
  expectedCounts[0] = 1;
  EXPECT_EQ(tableCounts(indexer), expectedCounts);

  // The second run merges by the order the first sort left: the record 8
  // that counts now is no longer a neighbour of record 7.
  ASSERT_EQ(indexer.runColorIndexing(image.get()), 0);
  // The processed pixels are those of the latest run, whereas the counts in the table go on from
  // the run before.
  EXPECT_EQ(indexer._NbProcessedPixels, 1);
  // Both reds now have a count of 1. The sort is stable, so the record already in front stays
  // there and record 8 comes second.
  EXPECT_EQ(tableHues(indexer), movedToFront(predefinedHues, {7, 8}));
  expectedCounts[1] = 1;
  EXPECT_EQ(tableCounts(indexer), expectedCounts);
}

// A pixel is counted by every record that holds it, so the counts can add up to more or less than
// the processed pixels. The blue of 51 has value 0.2, the edge of both black and blue. The green
// (0, 52, 40) has a hue of about 0.4615, in records 16 and 17, which then merge to 2. The last has
// a hue of about 0.4751, in the gap between 0.475, where record 17 ends, and 0.4755, where record
// 19 starts.
TEST(ColourIndexingRun, PixelsInSeveralRecordsOrInNone) {
  struct Case {
    const char* name;
    Rgb colour;
    std::vector<std::string> frontNames;
    std::vector<int> frontCounts;
  };
  const Case kCases[] = {
      {"black and blue", {0, 0, 51}, {"black", "blue"}, {1, 1}},
      {"two green records", {0, 52, 40}, {"green"}, {2}},
      {"no record", {0, 67, 57}, {}, {}},
  };
  PLMImageIndexing predefined;
  for (const Case& c : kCases) {
    PLMImageIndexing indexer;
    MemoryImage image = MemoryImage::rgb(2, 1, {kWhite, c.colour});
    ASSERT_EQ(indexer.runColorIndexing(image.get()), 0) << c.name;
    // The pixel that no record holds is processed all the same.
    EXPECT_EQ(indexer._NbProcessedPixels, 1) << c.name;
    const std::vector<std::string> names = tableNames(indexer);
    const std::vector<int> counts = tableCounts(indexer);
    EXPECT_EQ(std::vector<std::string>(names.begin(), names.begin() + c.frontNames.size()), c.frontNames) << c.name;
    EXPECT_EQ(std::vector<int>(counts.begin(), counts.begin() + c.frontCounts.size()), c.frontCounts) << c.name;
    for (size_t i = c.frontCounts.size(); i < counts.size(); ++i) EXPECT_EQ(counts[i], 0) << c.name << " " << i;
    if (c.frontNames.empty()) {
      // With no counts at all the sort must leave the table in its predefined order.
      EXPECT_EQ(tableHues(indexer), tableHues(predefined)) << c.name;
    }
  }
}

// The first pixel sets the background, so an image of one pixel or of one colour has no
// foreground. An image without pixels is no error either: the run returns 0 and counts nothing.
TEST(ColourIndexingRun, ImagesWithoutForegroundCountNothing) {
  struct Case {
    const char* name;
    MemoryImage image;
    int pixels;
  };
  // Not const, because the run takes a pointer to an image it may change.
  Case cases[] = {
      {"one pixel", MemoryImage::rgb(1, 1, {kRed}), 1},
      {"uniform", MemoryImage::rgb(3, 2, std::vector<Rgb>(6, kBlue)), 6},
      {"no pixels", MemoryImage(0, 0, VyxPixelImageFormatRGB, {}), 0},
      {"no rows", MemoryImage(5, 0, VyxPixelImageFormatRGB, {}), 0},
  };
  // Alpha plays no part in the background rule.
  unsigned char alphaOnly[] = {10, 20, 30, 255, 10, 20, 30, 0};
  PLMImageIndexing predefined;
  for (Case& c : cases) {
    PLMImageIndexing indexer;
    ASSERT_EQ(indexer.runColorIndexing(c.image.get()), 0) << c.name;
    EXPECT_EQ(indexer._NbPixels, c.pixels) << c.name;
    EXPECT_EQ(indexer._NbProcessedPixels, 0) << c.name;
    EXPECT_EQ(tableCounts(indexer), std::vector<int>(32, 0)) << c.name;
    EXPECT_EQ(tableHues(indexer), tableHues(predefined)) << c.name;
  }
  // The two pixels differ only in their fourth byte, so the second is background too.
  MemoryImage image(2, 1, VyxPixelImageFormatRGBA, std::vector<unsigned char>(alphaOnly, alphaOnly + 8));
  PLMImageIndexing indexer;
  ASSERT_EQ(indexer.runColorIndexing(image.get()), 0);
  EXPECT_EQ(indexer._NbProcessedPixels, 0);
}

TEST(ColourIndexingRun, MergeJoinsNeighboursAndSortIsStableAndMovesWholeRecords) {
  PLMImageIndexing indexer;
  PLMReferenceColor* records = indexer._TabCol;
  // A run adds to the counts it finds, so setting them by hand tests the merge and the sort alone;
  // the white image used below adds no foreground pixel.
  records[1].Count = 5;   // white
  records[12].Count = 3;  // second orange: merged into record 11
  records[13].Count = 5;  // first yellow
  records[14].Count = 1;  // second yellow: merged into record 13
  records[30].Count = 3;  // first magenta
  records[7].Count = 1;   // the four reds
  records[8].Count = 2;
  records[9].Count = 3;
  records[10].Count = 1;
  records[13].MinS = 0.25f;  // travels with its record
  PLMImageIndexing predefined;
  MemoryImage background = MemoryImage::rgb(2, 2, std::vector<Rgb>(4, kWhite));
  ASSERT_EQ(indexer.runColorIndexing(background.get()), 0);

  // The reds make 1 + 2 + 3 + 1 = 7 in record 7 and the yellows 5 + 1 = 6 in record 13, ahead of
  // white with 5. Orange and magenta tie at 3 and keep their table order, 11 before 30.
  EXPECT_EQ(tableHues(indexer), movedToFront(tableHues(predefined), {7, 13, 1, 11, 30}));
  std::vector<int> expectedCounts(32, 0);
  const int front[] = {7, 6, 5, 3, 3};
  for (int i = 0; i < 5; ++i) expectedCounts[static_cast<size_t>(i)] = front[i];
  EXPECT_EQ(tableCounts(indexer), expectedCounts);
  EXPECT_EQ(indexer._TabCol[1].Name, "yellow");
  // The changed MinS is found with the yellow record at its new place, which shows that the sort
  // moves the whole record and not just name and count.
  EXPECT_EQ(indexer._TabCol[1].MinS, 0.25f);
  EXPECT_EQ(indexer._TabCol[1].dH, 0.069f);
}

// Both steps that add are tested at the limit: the pixel on record 8, which is already full, and
// the merge of the reds into record 7.
TEST(ColourIndexingRun, CountsSaturateInsteadOfWrapping) {
  PLMImageIndexing indexer;
  indexer._TabCol[7].Count = INT_MAX - 1;
  indexer._TabCol[8].Count = INT_MAX;  // the pure red pixel lands here
  indexer._TabCol[9].Count = 5;
  MemoryImage image = MemoryImage::rgb(2, 1, {kWhite, kRed});
  ASSERT_EQ(indexer.runColorIndexing(image.get()), 0);
  EXPECT_EQ(indexer._TabCol[0].Name, "red");
  EXPECT_EQ(indexer._TabCol[0].Count, INT_MAX);
  // The share stays at 100 although the count is INT_MAX and only one pixel was processed.
  EXPECT_EQ(mainColours(indexer), "red:100");
}

TEST(ColourIndexingRun, PathFailuresClearTheCountersAndPrintTheirMessage) {
  plm_test::TempDir dir;
  const std::string notAnImage = dir.file("notes.png");
  if (FILE* file = std::fopen(notAnImage.c_str(), "w")) {
    std::fputs("not a picture\n", file);
    std::fclose(file);
  }
  struct Case {
    const char* name;
    std::string path;
    int colours;
    const char* message;
  };
  // The cases also fix the order of the checks. An empty path fails silently even when there are
  // no colours, and missing colours are reported before the file is looked at, since the file in
  // that case could not be read either.
  const Case kCases[] = {
      {"empty path", "", 32, ""},
      {"empty path without colours", "", 0, ""},
      {"no colours", notAnImage, 0, "No predefined colors!\n"},
      {"missing file", dir.file("missing.png"), 32, "Error: impossible to read the image!\n"},
      {"not an image", notAnImage, 32, "Error: impossible to read the image!\n"},
  };
  for (const Case& c : kCases) {
    PLMImageIndexing indexer;
    // An earlier good run leaves counters and a sorted table behind. Only then can the test tell
    // that a failure clears the counters and leaves the table alone.
    MemoryImage earlier = MemoryImage::rgb(2, 1, {kWhite, kRed});
    ASSERT_EQ(indexer.runColorIndexing(earlier.get()), 0);
    const std::vector<float> hues = tableHues(indexer);
    const std::vector<int> counts = tableCounts(indexer);
    indexer._NbCol = c.colours;
    testing::internal::CaptureStdout();
    EXPECT_EQ(indexer.runColorIndexing(VyxUnicodeString(c.path.c_str())), PLM_E_FAIL) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
    // Must come before the tables are compared, because the helpers look only at the first
    // `_NbCol` records.
    indexer._NbCol = 32;
    EXPECT_EQ(indexer._NbPixels, 0) << c.name;
    EXPECT_EQ(indexer._NbProcessedPixels, 0) << c.name;
    EXPECT_EQ(tableHues(indexer), hues) << c.name;
    EXPECT_EQ(tableCounts(indexer), counts) << c.name;
  }
}

TEST(ColourIndexingRun, NullImageChangesNothing) {
  PLMImageIndexing indexer;
  MemoryImage earlier = MemoryImage::rgb(2, 1, {kWhite, kRed});
  ASSERT_EQ(indexer.runColorIndexing(earlier.get()), 0);
  testing::internal::CaptureStdout();
  // The cast selects the version that takes an image. Unlike a bad path, a null image leaves even
  // the counters of the earlier run in place.
  EXPECT_EQ(indexer.runColorIndexing(static_cast<VyxPixelImage*>(nullptr)), PLM_E_FAIL);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(indexer._NbPixels, 2);
  EXPECT_EQ(indexer._NbProcessedPixels, 1);
  EXPECT_EQ(indexer._TabCol[0].Count, 1);
}

// Images the run cannot scan safely are refused before any pixel is read.
TEST(ColourIndexingRun, RefusesShallowNegativeAndHugeImages) {
  struct Case {
    const char* name;
    int bits, width, height;
    // The size is recorded before the image is refused: width times height if that is a valid int,
    // otherwise 0. So 2^15 x 2^14 leaves 2^29, although four bytes a pixel make 2^31 bytes, one
    // more than an int holds. 2^16 x 2^16 is 2^32 pixels, too many for an int, and leaves 0.
    int pixelsAfterwards;
  };
  const Case kCases[] = {
      {"16 bits per pixel", 16, 2, 2, 4},
      {"23 bits per pixel", 23, 2, 1, 2},
      {"negative width", 24, -2, 1, 0},
      {"negative height", 32, 2, -1, 0},
      {"2^31 bytes of pixels", 32, 1 << 15, 1 << 14, 1 << 29},
      {"width x height beyond int", 24, 1 << 16, 1 << 16, 0},
  };
  for (const Case& c : kCases) {
    PLMImageIndexing indexer;
    MemoryImage earlier = MemoryImage::rgb(2, 1, {kWhite, kRed});
    ASSERT_EQ(indexer.runColorIndexing(earlier.get()), 0);
    ReportingImage image(c.bits, c.width, c.height);
    testing::internal::CaptureStdout();
    EXPECT_EQ(indexer.runColorIndexing(&image), PLM_E_FAIL) << c.name;
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
    EXPECT_EQ(indexer._NbPixels, c.pixelsAfterwards) << c.name;
    EXPECT_EQ(indexer._NbProcessedPixels, 0) << c.name;
    std::vector<int> counts(32, 0);
    // The one red pixel of the earlier run is still counted in front, so a refused image neither
    // adds to the table nor clears it.
    counts[0] = 1;
    EXPECT_EQ(tableCounts(indexer), counts) << c.name;
  }
  // A local one-byte-per-pixel image holds exactly width x height bytes.
  MemoryImage grey(3, 3, VyxPixelImageFormatGrey, std::vector<unsigned char>(9, 40));
  PLMImageIndexing indexer;
  // Nine pixels at three bytes each would need 27 bytes where this image has 9, so it has to be
  // refused by its depth.
  EXPECT_EQ(indexer.runColorIndexing(grey.get()), PLM_E_FAIL);
}

TEST(ColourIndexingRun, JpegPhotoRuns) {
  PLM_REQUIRE_SHARED_DATA(dir);
  const std::string path = dir + "/photos/exif_samples/jolla.jpg";
  PLMImageIndexing indexer;
  ASSERT_EQ(indexer.runColorIndexing(VyxUnicodeString(path.c_str())), 0);
  EXPECT_EQ(indexer._NbPixels, 3264 * 2448);
  EXPECT_GT(indexer._NbProcessedPixels, 0);
  // At least the first pixel is background, so the processed pixels stay below the total. Only
  // limits are checked here, so small differences between JPEG decoders do not matter.
  EXPECT_LE(indexer._NbProcessedPixels, indexer._NbPixels - 1);
  EXPECT_NE(mainColours(indexer), "");
}
