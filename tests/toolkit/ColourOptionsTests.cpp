// The colour options every front end hands over: each combination either
// makes the analyser it describes or names its one mistake; and the share
// of a main colour read from the library's text and written back as it.
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "BuiltinColourTables.h"
#include "ColourOptions.h"
#include "ColourTableFile.h"
#include "MainColour.h"
#include "PLMImageIndexing.h"
#include "TestSupport.h"
#include "VyxUnicodeString.h"

namespace {

using plm_toolkit::BackgroundMode;
using plm_toolkit::ColourOptions;
using plm_toolkit::ColourTable;

// Builds count records that differ only in name ("c0", "c1" and so on) and share one box, since
// the tests use them for their number alone.
ColourTable boxes(size_t count) {
  ColourTable table;
  for (size_t i = 0; i < count; ++i) table.push_back({"c" + std::to_string(i), 0.5f, 0.5f, 0.5f, 0.1f, 0.1f, 0.1f});
  return table;
}

// The table's size is asked for, not written out, so a change to a built-in table does not break
// the cases. The check is an EXPECT because gtest's ASSERT macros only work in functions that
// return void.
size_t builtinSize(const std::string& name) {
  ColourTable table;
  EXPECT_TRUE(plm_toolkit::builtinColourTable(name, table));
  return table.size();
}

}  // namespace

TEST(ColourOptions, EachCombinationMakesItsAnalyserOrNamesItsMistake) {
  plm_test::TempDir dir;
  const std::string tooLarge = dir.file("large.json");
  std::string error;
  // Saving 41 records has to succeed: the limit is tested when the file is read back through the
  // options, not when it is written.
  ASSERT_TRUE(plm_toolkit::saveColourTableFile(tooLarge, boxes(PLMImageIndexing::kTableCapacity + 1), error)) << error;
  const std::string missing = dir.file("missing.json");
  // The 40 and 41 are spelt out here and in the cases below, so a change of kTableCapacity means
  // changing these texts too.
  const std::string tooMany = "the table holds 41 colours; an indexer holds at most 40";

  struct Case {
    std::string background;
    std::optional<int> tolerance;
    std::string table;
    std::optional<ColourTable> records;
    // Compared as a prefix, so a case may leave off the tail of a message, such as the system's
    // reason after "cannot read table '...'".
    std::string error;  // empty: the analyser is made
    // This and the two fields below are read only for cases without an error; failing cases leave
    // them at their defaults.
    BackgroundMode mode = BackgroundMode::kFirst;
    int madeTolerance = 0;
    size_t tableSize = 0;
  };
  const size_t predefined = builtinSize(plm_toolkit::kPredefinedTableName);
  // An unset tolerance comes out as 24 in every mode, while a set one is accepted for "border"
  // alone: even "none" with 24, the default itself, is refused. "First" with 10 breaks two rules
  // and must report the mode, so the mode is judged before the tolerance. 0 and 255 are the ends
  // of the range that still pass, -1 and 256 the nearest values that fail.
  const Case kCases[] = {
      {"first", {}, "", {}, "", BackgroundMode::kFirst, 24, predefined},
      {"none", {}, "", {}, "", BackgroundMode::kNone, 24, predefined},
      {"border", {}, "", {}, "", BackgroundMode::kBorder, 24, predefined},
      {"border", 0, "", {}, "", BackgroundMode::kBorder, 0, predefined},
      {"border", 255, "basic", {}, "", BackgroundMode::kBorder, 255, builtinSize("basic")},
      {"first", {}, "predefined", {}, "", BackgroundMode::kFirst, 24, predefined},
      {"none", {}, "", boxes(3), "", BackgroundMode::kNone, 24, 3},
      // Records given stand in place of a named table.
      {"first", {}, "basic", boxes(2), "", BackgroundMode::kFirst, 24, 2},
      {"edge", {}, "", {}, "unknown background mode 'edge': expected 'first', 'border' or 'none'"},
      {"First", 10, "", {}, "unknown background mode 'First': expected 'first', 'border' or 'none'"},
      {"", {}, "", {}, "unknown background mode '': expected 'first', 'border' or 'none'"},
      {"first", 10, "", {}, "--tolerance: applies to --background border only"},
      {"none", 24, "basic", {}, "--tolerance: applies to --background border only"},
      {"border", 256, "", {}, "tolerance must lie between 0 and 255, not 256"},
      {"border", -1, "", {}, "tolerance must lie between 0 and 255, not -1"},
      {"first", {}, missing, {}, "cannot read table '" + missing + "'"},
      {"first", {}, tooLarge, {}, "table '" + tooLarge + "': holds more than 40 colours"},
      {"border", 30, "", boxes(41), "table: " + tooMany},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE("background '" + c.background + "', tolerance " +
                 (c.tolerance ? std::to_string(*c.tolerance) : "none") + ", table '" + c.table + "'" +
                 (c.records ? ", " + std::to_string(c.records->size()) + " records" : ""));
    ColourOptions options;
    options.background = c.background;
    options.tolerance = c.tolerance;
    options.table = c.table;
    options.records = c.records;
    const plm_toolkit::Outcome<plm_toolkit::ColourAnalyser> made = plm_toolkit::colourAnalyserFor(options);
    // The same options go through the check that makes no analyser, so its verdict can be held
    // against the one above.
    const plm_toolkit::Status checked = plm_toolkit::checkColourOptions(options);
    if (!c.error.empty()) {
      ASSERT_FALSE(made.ok());
      EXPECT_EQ(made.error().substr(0, c.error.size()), c.error);
      EXPECT_EQ(made.error().find('\n'), std::string::npos);
      EXPECT_NE(made.error().back(), '.');
      // The mistakes of the options themselves are found without a file.
      const bool ofTheTable = c.error.find("table") != std::string::npos;
      // The case is sorted by the word "table" in its expected message. Tolerance 256 has no such
      // word, so the check must fail with the same text; a missing file, a file of 41 colours and
      // 41 records given directly must all pass the check and fail only when the analyser is made.
      EXPECT_EQ(checked.ok(), ofTheTable);
      if (!ofTheTable) {
        EXPECT_EQ(checked.error(), made.error());
      }
      continue;
    }
    // Stops the test here on failure, because the lines below read the value.
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_TRUE(checked.ok());
    EXPECT_EQ(made.value().background().mode, c.mode);
    EXPECT_EQ(made.value().background().tolerance, c.madeTolerance);
    EXPECT_EQ(made.value().table().size(), c.tableSize);
  }
}

TEST(MainColourShare, EveryShareTheLibraryWritesReadsBackAndPrintsAsItCame) {
  // The upper bound is included, so both ends, 0 and kMaxSharePercent, make the round trip.
  for (int percent = 0; percent <= plm_toolkit::kMaxSharePercent; ++percent) {
    // The very formatting the library gives its shares with.
    VyxUnicodeString written;
    ASSERT_TRUE(written.BuildFromNum(percent, "%d"));
    const std::string text = written.ConvertToChar();
    const plm_toolkit::Outcome<int> read = plm_toolkit::shareOfText(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error();
    EXPECT_EQ(read.value(), percent);
    EXPECT_EQ(plm_toolkit::shareText(read.value()), text);
  }
  // This holds in one direction only: no share is written as an empty text, yet an empty text is
  // refused as a share below.
  EXPECT_EQ(plm_toolkit::shareText(std::nullopt), "");

  // Only the exact form that is written may be read. "007" and "05" have values in range but would
  // print as "7" and "5", so accepting them would break the round trip; 101 is the first whole
  // number past the range.
  for (const std::string text : {"", "-1", "101", "1000", "007", "05", "+5", " 5", "5 ", "5%", "1.5", "x", "12a"}) {
    SCOPED_TRACE("'" + text + "'");
    const plm_toolkit::Outcome<int> read = plm_toolkit::shareOfText(text);
    ASSERT_FALSE(read.ok());
    EXPECT_EQ(read.error(), "share '" + text + "' is not a whole percentage from 0 to 100");
  }
}
