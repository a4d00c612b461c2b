// Results and reports: main colours, one colour's count, and the dumps.
#include <climits>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ColourTestImages.h"
#include "PLMImageIndexing.h"

namespace {

using namespace plm_colour_test;

// "name:percentage ..." of what getMainColors appended; names without a
// percentage ("unknown", or a caller's own entry) have no ":".
std::string joined(const VyxListValVyxUnicodeString& names, const VyxListValVyxUnicodeString& percentages,
                   int firstPercentage = 0) {
  // Entries are separated by one space with none in front, so empty lists give an empty string and
  // each expectation can be one literal.
  std::string text;
  for (int i = 0; i < names.Size(); ++i) {
    text += std::string(i ? " " : "") + names[i].ConvertToChar();
    // Shifts the pairing when the first names have no percentage: with firstPercentage 1, names[0]
    // gets p = -1 and prints bare, while names[1] takes percentages[0].
    const int p = i - firstPercentage;
    if (p >= 0 && p < percentages.Size()) text += std::string(":") + percentages[p].ConvertToChar();
  }
  return text;
}

// Starts from empty lists, the condition under which "unknown" can appear in the result.
std::string mainColours(const PLMImageIndexing& indexer) {
  VyxListValVyxUnicodeString names, percentages;
  indexer.getMainColors(names, percentages);
  return joined(names, percentages);
}

// Redirects stdout only while print runs; fetching the text also ends the capture, so the two
// calls must stay paired and captures can't be nested.
std::string captured(const std::function<void()>& print) {
  testing::internal::CaptureStdout();
  print();
  return testing::internal::GetCapturedStdout();
}

// Has to return void because ASSERT_EQ returns from the enclosing function on failure. That leaves
// only this helper, so the calling test carries on.
void runWorkedExample(PLMImageIndexing& indexer) {
  // The image and its bytes are destroyed on return, so what the tests read afterwards must come
  // from results held in the indexer.
  MemoryImage image = MemoryImage::rgb(kWorkedExampleWidth, kWorkedExampleHeight, workedExamplePixels());
  ASSERT_EQ(indexer.runColorIndexing(image.get()), 0);
}

const char* const kDumpHeading = "---------------------------- Dump image indexer ---------------------------------\n";
const char* const kDumpClosing = "---------------------------------------------------------------------------------\n";

}  // namespace

TEST(ColourResults, MainColourSelectionAndTruncation) {
  // Records by predefined index: 0 black, 1 white, 2 grey, 7 red, 11 orange, 18 blue.
  // Single-precision shares of 4, 29, 57 and 96 in 100 lie just below the
  // decimal value, so their truncated percentages are one less.
  struct Case {
    const char* name;
    std::vector<std::pair<int, int>> counts;  // record, count
    const char* expected;
  };
  // Names come out in record order here, not by size: grey (2) precedes red (7) even at 9 against
  // 91. In the saturated case the counts sum to 4294967294, more than an int holds, and each share
  // is still one half.
  const Case kCases[] = {
      {"grey at 9 of 100 passes its higher limit", {{2, 9}, {7, 91}}, "grey:9 red:91"},
      {"white at 9 of 100", {{1, 9}, {7, 91}}, "white:9 red:91"},
      {"black at 4 of 100 is not selected", {{0, 4}, {7, 96}}, "red:95"},
      {"another name at 4 of 100 is", {{11, 4}, {7, 96}}, "red:95 orange:3"},
      {"1 of 100 is not above 0.01", {{11, 1}, {7, 99}}, "red:99"},
      {"shares just below the decimal truncate", {{2, 14}, {7, 57}, {18, 29}}, "grey:14 red:56 blue:28"},
      {"no record counted anything", {}, "unknown"},
      {"each of two saturated counts is half of a 64-bit total", {{7, INT_MAX}, {18, INT_MAX}}, "red:50 blue:50"},
  };
  for (const Case& c : kCases) {
    // A new indexer for each case keeps counts from leaking into the next one.
    PLMImageIndexing indexer;
    // Must be non-zero, or getMainColors appends nothing, not even "unknown". It isn't the divisor
    // of the shares: the saturated case gives 50 and 50 with this still at 100.
    indexer._NbProcessedPixels = 100;
    for (const auto& entry : c.counts) indexer._TabCol[entry.first].Count = entry.second;
    EXPECT_EQ(mainColours(indexer), c.expected) << c.name;
  }
}

TEST(ColourResults, MainColoursAppendToTheCallersLists) {
  PLMImageIndexing indexer;
  VyxListValVyxUnicodeString names, percentages;
  indexer.getMainColors(names, percentages);
  EXPECT_EQ(names.Size(), 0) << "nothing before any run, not even unknown";
  EXPECT_EQ(percentages.Size(), 0);

  runWorkedExample(indexer);
  // Both lists get an entry so that names and percentages stay aligned by index when the results
  // are appended behind them.
  names.Append("mine");
  percentages.Append("1");
  indexer.getMainColors(names, percentages);
  // After a real run the larger counts come first, unlike the hand-filled records above. Black
  // with 4 of 100 and yellow with 1 of 100 stay below their limits and are left out.
  EXPECT_EQ(joined(names, percentages), "mine:1 red:56 blue:28 grey:9");

  // A list that arrives with an entry and gains none gets no "unknown".
  PLMImageIndexing nothingCounted;
  // Non-zero with every count at zero is the state that gives "unknown" for an empty list, so only
  // the caller's entry can be what suppresses it here.
  nothingCounted._NbProcessedPixels = 3;
  VyxListValVyxUnicodeString prefilled, none;
  prefilled.Append("mine");
  nothingCounted.getMainColors(prefilled, none);
  EXPECT_EQ(joined(prefilled, none), "mine");
}

TEST(ColourResults, StatForColour) {
  PLMImageIndexing indexer;
  runWorkedExample(indexer);
  struct Case {
    const char* name;
    int count;
  };
  // Yellow is reported although it is too rare to be a main colour. White is 0 because the four
  // background pixels aren't counted, and teal, which no record is named, also gives 0.
  const Case kCases[] = {{"red", 57}, {"blue", 29}, {"yellow", 1}, {"white", 0}, {"teal", 0}};
  for (const Case& c : kCases) {
    // Starting at -1 makes an output that was never written fail, even where 0 is expected.
    int count = -1, processed = -1, pixels = -1;
    indexer.getStatForColor(VyxUnicodeString(c.name), count, processed, pixels);
    EXPECT_EQ(count, c.count) << c.name;
    EXPECT_EQ(processed, 100) << c.name;
    // The 104 pixels include the four white ones, which are missing from the 100 processed.
    EXPECT_EQ(pixels, 104) << c.name;
  }
}

TEST(ColourResults, DumpOfANewIndexerHasNoRecords) {
  const std::string expected =
      std::string(kDumpHeading) + "Number of pixels: 0\nNumber of processed pixels: 0\nColor array:\n" + kDumpClosing;
  PLMImageIndexing indexer;
  // Before any run the mode makes no difference: even the modes that list every record after a run
  // print only the heading, the zero totals and the closing line.
  for (int mode : {0, 1, 2, -1}) EXPECT_EQ(captured([&] { indexer.dumpColorArray(mode); }), expected) << mode;
}

TEST(ColourResults, DumpModeOnePrintsRecordsAboveATenthOfProcessedPixels) {
  PLMImageIndexing indexer;
  runWorkedExample(indexer);
  // A tenth of 100 processed pixels is 10, so red with 57 and blue with 29 are printed while grey
  // with 9 just misses.
  EXPECT_EQ(captured([&] { indexer.dumpColorArray(1); }), std::string(kDumpHeading) +
                                                              "Number of pixels: 104\n"
                                                              "Number of processed pixels: 100\n"
                                                              "Color array:\n"
                                                              "Name: \"red\"\n"
                                                              "Red: 0    Green: 0    Blue: 0\n"
                                                              "Hue: 0.021    Saturation: 0.115    Value: 0.680\n"
                                                              "dHue: 0.042    dSaturation: 0.070    dValue: 0.640\n"
                                                              "--> Count: 57\n"
                                                              "Name: \"blue\"\n"
                                                              "Red: 0    Green: 0    Blue: 0\n"
                                                              "Hue: 0.592    Saturation: 0.225    Value: 0.965\n"
                                                              "dHue: 0.233    dSaturation: 0.290    dValue: 0.070\n"
                                                              "--> Count: 29\n" +
                                                              kDumpClosing);
  // Modes other than 1 apply no count limit, so records that counted nothing are listed too.
  for (int mode : {0, 2, -1}) {
    const std::string dump = captured([&] { indexer.dumpColorArray(mode); });
    size_t records = 0;
    // Each record prints "Name: " once, so the matches count the records; searching on from at + 1
    // keeps the loop from finding the same match again.
    for (size_t at = dump.find("Name: "); at != std::string::npos; at = dump.find("Name: ", at + 1)) ++records;
    EXPECT_EQ(records, 32u) << mode;
  }
}

TEST(ColourResults, DumpColourPrintsTheFirstRecordOfTheName) {
  PLMImageIndexing indexer;
  runWorkedExample(indexer);
  // A single record is printed without the heading, totals or closing line of the full dump.
  EXPECT_EQ(captured([&] { indexer.dumpColor(VyxUnicodeString("grey")); }),
            "Name: \"grey\"\n"
            "Red: 0    Green: 0    Blue: 0\n"
            "Hue: 0.500    Saturation: 0.040    Value: 0.525\n"
            "dHue: 1.000    dSaturation: 0.080    dValue: 0.650\n"
            "--> Count: 9\n");
  // A name that no record has prints nothing at all.
  EXPECT_EQ(captured([&] { indexer.dumpColor(VyxUnicodeString("teal")); }), "");
}
