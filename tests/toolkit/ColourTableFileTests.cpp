// Colour tables in files: exact round trips, faults named by record and
// field, learned records merged in, and learning meeting indexing.
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ColourAnalyser.h"
#include "ColourLearning.h"
#include "ColourTableFile.h"
#include "ProductShotImages.h"
#include "TestSupport.h"

namespace {

using plm_toolkit::ColourBox;
using plm_toolkit::ColourTable;

// Compares the bytes and not the values, so a rounding in the last digit shows, and 0.0 differs
// from -0.0 although == calls them equal.
bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

void expectSameTable(const ColourTable& a, const ColourTable& b) {
  // Sizes come first because the loop indexes b by a's length. A failure here leaves only this
  // helper; the calling test goes on.
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) {
    SCOPED_TRACE("record " + std::to_string(i));
    EXPECT_EQ(a[i].name, b[i].name);
    // Both arrays list the fields in the same order, so index k means the same field on each side.
    const float left[] = {a[i].h, a[i].s, a[i].v, a[i].dh, a[i].ds, a[i].dv};
    const float right[] = {b[i].h, b[i].s, b[i].v, b[i].dh, b[i].ds, b[i].dv};
    for (int k = 0; k < 6; ++k) EXPECT_TRUE(sameBits(left[k], right[k])) << left[k] << " vs " << right[k];
  }
}

// Name, centre and width are pasted in as raw JSON without escaping. A case can thus drop, repeat
// or misname an axis, or pass "a\\nb" to put a JSON escape into the name.
std::string record(const std::string& name, const std::string& centre = "\"h\": 0.5, \"s\": 0.5, \"v\": 0.5",
                   const std::string& width = "\"h\": 0.1, \"s\": 0.1, \"v\": 0.1") {
  return "{\"name\": \"" + name + "\", \"centre\": {" + centre + "}, \"width\": {" + width + "}}";
}

// Elements are joined as they stand, with a comma before each but the first, so a case can also
// slip in something that is no record, such as 3.
std::string tableOf(const std::vector<std::string>& records) {
  std::string text = "{\"colours\": [";
  for (size_t i = 0; i < records.size(); ++i) text += (i ? ", " : "") + records[i];
  return text + "]}";
}

// Shades of one colour, as a crop of a product would hold them.
plm_test::Picture crop(unsigned char r, unsigned char g, unsigned char b) {
  plm_test::Picture picture;
  // 16 by 16 gives the 256 pixels the loop below writes; the three must change together.
  picture.width = 16;
  picture.height = 16;
  for (int i = 0; i < 256; ++i) {
    // The column sets the shade, from -8 to 7, so all rows are alike and the first pixel is the
    // darkest: a channel of 20 runs from 12 to 27.
    const int shade = i % 16 - 8;
    // The sum is made as an int and clamped before it is narrowed; without that, a channel of 3 at
    // shade -8 would wrap round to 251.
    for (unsigned char c : {r, g, b})
      picture.bytes.push_back(static_cast<unsigned char>(std::min(255, std::max(0, c + shade))));
  }
  return picture;
}

}  // namespace

TEST(ColourTableFile, ThePredefinedTableRoundTripsBitForBit) {
  const ColourTable predefined = plm_toolkit::predefinedColourTable();
  ColourTable read;
  std::string error;
  // The "t" is the name that opens every message of the parser; the cases of faults below expect
  // it as their prefix.
  ASSERT_TRUE(plm_toolkit::parseColourTable(plm_toolkit::formatColourTable(predefined), "t", read, error)) << error;
  expectSameTable(read, predefined);

  // Indexing with the table from the file answers as the built-in table does.
  const plm_test::Picture mug = plm_test::loadPicture(plm_test::exampleShot("red_mug.png"));
  // builtIn is never given a table, so it answers with the one an analyser starts with, and the
  // comparison also ties that default to the predefined table.
  plm_toolkit::ColourAnalyser builtIn, fromFile;
  ASSERT_TRUE(fromFile.useTable(read, error)) << error;
  const auto a = builtIn.analysePixels(mug.bytes.data(), mug.width, mug.height, 3);
  const auto b = fromFile.analysePixels(mug.bytes.data(), mug.width, mug.height, 3);
  // Equal lengths are required before b is indexed by a's positions. The loop then compares place
  // by place, so the order of the colours has to match as well as their shares.
  ASSERT_EQ(a.colours.size(), b.colours.size());
  for (size_t i = 0; i < a.colours.size(); ++i) {
    EXPECT_EQ(a.colours[i].name, b.colours[i].name);
    EXPECT_EQ(a.colours[i].percent, b.colours[i].percent);
  }
  EXPECT_EQ(a.processedPixels, b.processedPixels);
}

TEST(ColourTableFile, FaultsNameTheRecordAndTheField) {
  struct Case {
    const char* fault;
    std::string text;
    std::string message;
  };
  std::vector<std::string> tooMany;
  // The bound is included, so this makes 41 records, one more than fits.
  for (int i = 0; i <= PLMImageIndexing::kTableCapacity; ++i) tooMany.push_back(record("c" + std::to_string(i)));
  // Records are counted from 1, and expected messages are prefixes. The first text is 13
  // characters long, so its error stands at column 14, just past the end. Several cases hold two
  // faults and fix which one is reported: an unknown "rgb" before the missing centre, a missing
  // centre before the empty width, and the 41st record before the stray "x" that follows the
  // table. Control characters in a name are shown escaped, which keeps the message on one line.
  const Case kCases[] = {
      {"not JSON", "{\"colours\": [", "t: not valid JSON: parse error at line 1, column 14"},
      {"a number beyond a double", tableOf({record("red", "\"h\": 1e99999, \"s\": 0.5, \"v\": 0.5")}),
       "t: not valid JSON: number overflow parsing '1e99999'"},
      {"not an object", "[]", "t: must be a JSON object with a \"colours\" array"},
      {"misspelt key", "{\"colors\": []}", "t: field \"colors\" is not a field of a table (colours, description)"},
      {"no colours", "{\"description\": \"x\"}", "t: field \"colours\" is missing"},
      {"empty", "{\"colours\": []}", "t: field \"colours\" holds no colour"},
      {"record not an object", tableOf({record("red"), "3"}),
       "t: record 2: must be an object with \"name\", \"centre\" and \"width\""},
      {"no name", tableOf({"{\"centre\": {}}"}), "t: record 1, field \"name\": is missing"},
      {"empty name", tableOf({record("")}), "t: record 1, field \"name\": must be a non-empty text"},
      {"unknown field", tableOf({"{\"name\": \"red\", \"rgb\": 1}"}),
       "t: record 1 (\"red\"), field \"rgb\": is not a field of a colour (name, centre, width)"},
      {"no centre", tableOf({"{\"name\": \"red\", \"width\": {}}"}),
       "t: record 1 (\"red\"), field \"centre\": is missing"},
      {"axis missing", tableOf({record("red", "\"h\": 0.5, \"v\": 0.5")}),
       "t: record 1 (\"red\"), field \"centre.s\": is missing"},
      {"unknown axis", tableOf({record("red", "\"h\": 0.5, \"s\": 0.5, \"v\": 0.5, \"l\": 1")}),
       "t: record 1 (\"red\"), field \"centre.l\": is not an axis (h, s, v)"},
      {"not a number", tableOf({record("red"), record("blue", "\"h\": \"0.6\", \"s\": 0.5, \"v\": 0.5")}),
       "t: record 2 (\"blue\"), field \"centre.h\": must be a number from 0 to 1"},
      {"out of range",
       tableOf({record("red", "\"h\": 0.5, \"s\": 0.5, \"v\": 0.5", "\"h\": 0.1, \"s\": 0.1, \"v\": 1.5")}),
       "t: record 1 (\"red\"), field \"width.v\": is 1.5; it must lie from 0 to 1"},
      {"negative", tableOf({record("red", "\"h\": -0.01, \"s\": 0.5, \"v\": 0.5")}),
       "t: record 1 (\"red\"), field \"centre.h\": is -0.01; it must lie from 0 to 1"},
      {"split names", tableOf({record("red"), record("blue"), record("red")}),
       "t: record 3 (\"red\"), field \"name\": the records of one colour must stand together; an earlier run of "
       "\"red\" has ended"},
      {"more than an indexer holds", tableOf(tooMany), "t: holds more than 40 colours; an indexer holds at most 40"},
      {"far more, refused as counted", tableOf(tooMany) + std::string(1000, ' ') + "x",
       "t: holds more than 40 colours; an indexer holds at most 40"},
      {"name given twice",
       tableOf({record("red"), "{\"name\": \"blue\", \"name\": \"red\", \"centre\": {}, \"width\": {}}"}),
       "t: record 2, field \"name\" is given twice"},
      {"axis given twice", tableOf({record("red", "\"h\": 0.5, \"s\": 0.5, \"v\": 0.5, \"h\": 0.9")}),
       "t: record 1, field \"h\" is given twice"},
      {"line break in a name", tableOf({record("a\\nb")}),
       "t: record 1 (\"a\\nb\"), field \"name\": must not hold control characters"},
      {"NUL for a name", tableOf({record("\\u0000")}),
       "t: record 1 (\"\\u0000\"), field \"name\": must not hold control characters"},
      {"escape in a name", tableOf({record("\\u001b[31m")}),
       "t: record 1 (\"\\u001b[31m\"), field \"name\": must not hold"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.fault);
    // The table starts with a record of its own so that the checks below can tell whether a failed
    // parse has touched it: the caller's table must come through unchanged.
    ColourTable table = {ColourBox{"kept"}};
    std::string error;
    EXPECT_FALSE(plm_toolkit::parseColourTable(c.text, "t", table, error));
    EXPECT_EQ(error.substr(0, c.message.size()), c.message);
    // The size is required first, since the next line reads element 0.
    ASSERT_EQ(table.size(), 1u);
    EXPECT_EQ(table[0].name, "kept");
  }
}

TEST(ColourTableFile, FilesAreReadAndWrittenWholeOrNotAtAll) {
  plm_test::TempDir dir;
  const ColourTable predefined = plm_toolkit::predefinedColourTable();
  std::string error;
  ColourTable read;
  EXPECT_FALSE(plm_toolkit::loadColourTableFile(dir.file("missing.json"), read, error));
  EXPECT_EQ(error, "cannot read table '" + dir.file("missing.json") + "': No such file or directory");
  // Devices, FIFOs without a writer and files past a table's size are
  // refused before anything is parsed.
  const std::string fifo = dir.file("fifo.json");
  // Opening a FIFO to read normally blocks until a writer comes, and none does here, so a loader
  // that waited would hang the test. It is expected to come back with a text that is not JSON.
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string large = dir.file("large.json");
  // Writes 2 << 20 = 2097152 spaces, twice the limit of 1048576. The stream is a temporary, so it
  // is closed and the file complete by the end of this statement.
  std::ofstream(large, std::ios::binary) << std::string(2 << 20, ' ');
  const struct {
    std::string path;
    std::string message;
  } kUnread[] = {
      {"/dev/zero", "cannot read table '/dev/zero': is a device, not a file"},
      {fifo, "table '" + fifo + "': not valid JSON"},
      {large, "cannot read table '" + large + "': file too large: 2097152 bytes (the limit is 1048576)"},
  };
  for (const auto& c : kUnread) {
    EXPECT_FALSE(plm_toolkit::loadColourTableFile(c.path, read, error));
    EXPECT_EQ(error.substr(0, c.message.size()), c.message);
  }
  std::filesystem::remove(fifo);
  // Has to go before the count at the end of the test, where it would show up as a second regular
  // file.
  std::filesystem::remove(large);
  // Saving does not create missing folders; it fails and says so.
  EXPECT_FALSE(plm_toolkit::saveColourTableFile(dir.file("no/such/folder.json"), predefined, error));
  // rfind with position 0 can match only at the start, so this asks whether the message begins
  // with the text.
  EXPECT_EQ(error.rfind("cannot write table '", 0), 0u) << error;

  const std::string path = dir.file("table.json");
  ASSERT_TRUE(plm_toolkit::saveColourTableFile(path, predefined, error)) << error;
  ASSERT_TRUE(plm_toolkit::loadColourTableFile(path, read, error)) << error;
  expectSameTable(read, predefined);
  // Nothing is left beside the file.
  size_t entries = 0;
  // Each regular file adds 1, so the total is 1 for table.json alone. A working file left behind
  // by the save, or a partial one from the failed save, would raise it.
  for (const auto& entry : std::filesystem::directory_iterator(dir.path())) entries += entry.is_regular_file();
  EXPECT_EQ(entries, 1u);
}

TEST(ColourTableFile, LearnedRecordsReplaceTheirNameOrAreAdded) {
  ColourTable table = plm_toolkit::predefinedColourTable();
  std::string error;
  const ColourBox learnedGrey{"grey", 0.1f, 0.1f, 0.5f, 0.2f, 0.2f, 0.2f};
  ASSERT_TRUE(plm_toolkit::mergeColourRecords(table, {learnedGrey}, error));
  // The table had 32 records: 32 - 5 + 1 = 28. The new grey stands at index 2 with red right after
  // it, so a replaced name keeps its place in the order instead of moving to the end.
  ASSERT_EQ(table.size(), 28u);  // five grey records became one
  EXPECT_EQ(table[2].name, "grey");
  // Exact equality is right here because the value is carried over, not computed.
  EXPECT_EQ(table[2].h, 0.1f);
  EXPECT_EQ(table[3].name, "red");

  const ColourBox cyan{"cyan", 0.5f, 0.5f, 0.5f, 0.02f, 0.5f, 0.5f};
  ASSERT_TRUE(plm_toolkit::mergeColourRecords(table, {cyan}, error));
  // A name the table does not have goes to the end, which makes 29 records.
  EXPECT_EQ(table.back().name, "cyan");

  // Fills the table up to its 40 records. Each name comes from the current size, "c29" to "c39",
  // so no two are alike and none replaces another.
  while (table.size() < static_cast<size_t>(PLMImageIndexing::kTableCapacity))
    table.push_back(ColourBox{"c" + std::to_string(table.size()), 0, 0, 0, 0, 0, 0});
  // The table is full and the name is new, so the merge must refuse, count the 41 it would have
  // made, and leave the 40 records as they were.
  EXPECT_FALSE(plm_toolkit::mergeColourRecords(table, {ColourBox{"one too many"}}, error));
  EXPECT_EQ(error, "adding \"one too many\" would make 41 colours; an indexer holds at most 40");
  EXPECT_EQ(table.size(), static_cast<size_t>(PLMImageIndexing::kTableCapacity));
}

TEST(ColourLearning, LearnSaveAndIndexWithTheTable) {
  plm_test::TempDir dir;
  const std::string sample = dir.file("teal_crop.png");
  // The hue of 20, 160, 150 is (2 + 130 / 140) / 6, about 0.49, far from the ends of the hue
  // range, so one record is enough.
  ASSERT_TRUE(plm_test::writePngFile(sample, crop(20, 160, 150)));
  const plm_toolkit::LearnedColour teal = plm_toolkit::learnColour("teal", {sample});
  ASSERT_TRUE(teal.learned);
  EXPECT_TRUE(teal.failures.empty());
  EXPECT_TRUE(teal.warning.empty());
  // The crop adds the same shade to all three channels and none reaches a limit, so their
  // differences, and with them the hue, stay constant. The learned box has to be narrow in hue
  // although the pixels differ in brightness.
  EXPECT_LT(teal.box.dh, 0.05f);
  EXPECT_EQ(teal.records().size(), 1u);

  ColourTable table = plm_toolkit::predefinedColourTable();
  std::string error;
  // The learned record joins the predefined ones before the save, so the analyser further down has
  // to find teal among all the other colours.
  ASSERT_TRUE(plm_toolkit::mergeColourRecords(table, teal.records(), error));
  const std::string path = dir.file("table.json");
  ASSERT_TRUE(plm_toolkit::saveColourTableFile(path, table, error));
  ColourTable read;
  ASSERT_TRUE(plm_toolkit::loadColourTableFile(path, read, error)) << error;

  plm_toolkit::ColourAnalyser analyser;
  ASSERT_TRUE(analyser.useTable(read, error));
  // The sample analysed is the one learned from, so its pixels should fall into the new box.
  const plm_toolkit::ColourAnalysis result = analyser.analyseFile(sample);
  ASSERT_TRUE(result.ok);
  bool found = false;
  // Only the presence of the name is asked for; its rank and share are left open.
  for (const auto& colour : result.colours) found = found || colour.name == "teal";
  EXPECT_TRUE(found);
}

// A white first pixel, then every hue of the circle, 256 steps of it: the
// highest steps are folded by the library onto the lowest.
plm_test::Picture hueSweep() {
  plm_test::Picture picture;
  // One white pixel and 256 hues make 257.
  picture.width = 257;
  picture.height = 1;
  // Learning sets pixels apart from the first one of the image, so a white pixel goes first and no
  // hue of the sweep is spent on that part.
  picture.bytes = {255, 255, 255};
  for (int i = 0; i < 256; ++i) {
    // i / 256 stops at 255 / 256, about 0.996, so hue 1, the same colour as hue 0, is not written
    // a second time.
    const plm_toolkit::Rgb8 rgb = plm_toolkit::hsvToRgb(static_cast<float>(i) / 256.0f, 1.0f, 1.0f);
    picture.bytes.insert(picture.bytes.end(), {rgb.r, rgb.g, rgb.b});
  }
  return picture;
}

// A box across hue 0 is written as two records, one at each end of the hue
// range; a box that holds every hue is one. The table written holds the
// records learned, no duplicate.
TEST(ColourLearning, ABoxAcrossHueZeroIsTwoRecords) {
  plm_test::TempDir dir;
  struct Case {
    const char* name;
    plm_test::Picture sample;
    size_t records;
  };
  const Case kCases[] = {
      {"teal", crop(20, 160, 150), 1},
      {"crimson", crop(220, 10, 11), 2},  // hue 0.9992
      {"rainbow", hueSweep(), 1},
  };
  for (const Case& c : kCases) {
    const std::string sample = dir.file(std::string(c.name) + ".png");
    ASSERT_TRUE(plm_test::writePngFile(sample, c.sample));
    const plm_toolkit::LearnedColour learned = plm_toolkit::learnColour(c.name, {sample});
    ASSERT_TRUE(learned.learned) << c.name;
    // records() gives the form that goes into a table, so the split at hue 0 already shows here,
    // before any merge or file.
    ASSERT_EQ(learned.records().size(), c.records) << c.name;

    ColourTable table = plm_toolkit::predefinedColourTable();
    std::string error;
    ASSERT_TRUE(plm_toolkit::mergeColourRecords(table, learned.records(), error)) << c.name;
    const std::string path = dir.file(std::string(c.name) + ".json");
    ASSERT_TRUE(plm_toolkit::saveColourTableFile(path, table, error)) << c.name;
    ColourTable read;
    ASSERT_TRUE(plm_toolkit::loadColourTableFile(path, read, error)) << c.name;
    // Counts by name in the table read back: two for crimson shows that neither the merge nor the
    // file drops a half or doubles it. The cast gives both sides a signed type, as count_if
    // returns one.
    EXPECT_EQ(std::count_if(read.begin(), read.end(), [&](const ColourBox& box) { return box.name == c.name; }),
              static_cast<long>(c.records))
        << c.name;
  }
}

TEST(ColourLearning, SamplesThatTeachNothingOrTooMuchAreNamed) {
  plm_test::TempDir dir;
  const std::string flat = dir.file("flat.png");
  plm_test::Picture one = crop(200, 30, 30);
  // Copies the first pixel over all the others, channel by channel, so that nothing in the image
  // differs from it.
  for (size_t i = 3; i < one.bytes.size(); ++i) one.bytes[i] = one.bytes[i % 3];
  ASSERT_TRUE(plm_test::writePngFile(flat, one));
  const std::string mixed = dir.file("whole_photo.png");
  plm_test::Picture photo = crop(200, 30, 30);
  // Swaps red and blue in the first 384 of 768 bytes, which is 128 whole pixels or the upper eight
  // rows: 192, 22, 22 becomes 22, 22, 192. The first pixel is then a blue one.
  for (size_t i = 0; i < photo.bytes.size() / 2; i += 3) std::swap(photo.bytes[i], photo.bytes[i + 2]);  // blue
  ASSERT_TRUE(plm_test::writePngFile(mixed, photo));

  const plm_toolkit::LearnedColour none = plm_toolkit::learnColour("rust", {flat, dir.file("missing.png")});
  EXPECT_FALSE(none.learned);
  // Each sample that teaches nothing leaves one failure, in the order the samples were given; the
  // lines below rely on that order.
  ASSERT_EQ(none.failures.size(), 2u);
  EXPECT_NE(none.failures[0].find("'" + flat + "' has no pixel that differs from its first pixel"), std::string::npos);
  EXPECT_EQ(none.failures[1].rfind("cannot read image '", 0), 0u);

  // Red and blue pixels are two shades of hue, one box each, not a box
  // over the circle between them.
  const plm_toolkit::LearnedColour two = plm_toolkit::learnColour("rust", {mixed});
  EXPECT_TRUE(two.learned);
  // Green equals blue in the red pixels, so their hue is exactly 0 and a box of any width around
  // it crosses the end of the range. The blue pixels lie at 4 / 6, about 0.667, well inside it.
  EXPECT_EQ(two.records().size(), 3u);  // the red across hue 0 in two records, the blue in one
  EXPECT_EQ(two.warning, "");

  const std::string sweep = dir.file("sweep.png");
  ASSERT_TRUE(plm_test::writePngFile(sweep, hueSweep()));
  const plm_toolkit::LearnedColour wide = plm_toolkit::learnColour("rust", {sweep});
  // A box over the whole circle is still learned; the warning comes along with the result and does
  // not replace it.
  EXPECT_TRUE(wide.learned);
  EXPECT_NE(wide.warning.find("spans 100 % of the hue circle"), std::string::npos) << wide.warning;
}

// Samples on both sides of hue 0 (0.98 and 0.02) learn one box around 0, not
// one over the whole circle; two shades of hue learn two records; a learned
// box over other names' colours is reported with their names.
TEST(ColourLearning, LearnsHueAsACircle) {
  plm_test::TempDir dir;
  // Writes a white first pixel and then one pixel for each hue, and returns the path for
  // learnColour. As the lambda returns a value, it has to check with EXPECT, not ASSERT.
  auto sampleOf = [&](const std::string& file, const std::vector<float>& hues) {
    plm_test::Picture picture;
    picture.width = static_cast<int>(hues.size()) + 1;
    picture.height = 1;
    picture.bytes = {255, 255, 255};
    for (float hue : hues) {
      const plm_toolkit::Rgb8 rgb = plm_toolkit::hsvToRgb(hue, 0.9f, 0.8f);
      picture.bytes.insert(picture.bytes.end(), {rgb.r, rgb.g, rgb.b});
    }
    const std::string path = dir.file(file);
    EXPECT_TRUE(plm_test::writePngFile(path, picture));
    return path;
  };
  // The two hues are 0.04 apart across 0 and 0.96 apart the other way; the box has to take the
  // short way.
  const plm_toolkit::LearnedColour red = plm_toolkit::learnColour("red", {sampleOf("red.png", {0.98f, 0.02f})});
  ASSERT_TRUE(red.learned);
  ASSERT_EQ(red.records().size(), 2u);
  const ColourBox& low = red.records()[0];
  const ColourBox& high = red.records()[1];
  // h is the centre and dh the full width, so h - dh / 2 and h + dh / 2 are the edges. The low
  // record runs from 0 to 0.0235 and the high one from 0.9765 to 1, each 0.0035 beyond its
  // sample's hue. The edges at 0 and 1 are held to 1e-6, so the halves meet without a gap; the
  // others get 2e-3, which leaves room for hues rounded to bytes.
  EXPECT_NEAR(low.h - low.dh / 2, 0.0f, 1e-6f);
  EXPECT_NEAR(low.h + low.dh / 2, 0.0235f, 2e-3f);
  EXPECT_NEAR(high.h - high.dh / 2, 0.9765f, 2e-3f);
  EXPECT_NEAR(high.h + high.dh / 2, 1.0f, 1e-6f);
  EXPECT_EQ(red.warning, "");

  const plm_toolkit::LearnedColour shades =
      plm_toolkit::learnColour("cloth", {sampleOf("cloth.png", {0.30f, 0.31f, 0.60f, 0.61f})});
  // The gap from 0.31 to 0.60 parts the hues into two groups, and the records come in order of
  // hue, centred on 0.305 and 0.605.
  ASSERT_EQ(shades.records().size(), 2u);
  EXPECT_NEAR(shades.records()[0].h, 0.305f, 2e-3f);
  EXPECT_NEAR(shades.records()[1].h, 0.605f, 2e-3f);
  // One box over both groups would be at least 0.31 wide; 0.03 allows the spread of 0.01 and a
  // small margin on each side.
  for (const ColourBox& box : shades.records()) EXPECT_LT(box.dh, 0.03f);

  EXPECT_EQ(plm_toolkit::overlappedNames(plm_toolkit::predefinedColourTable(), red.records()),
            std::vector<std::string>{});  // the predefined reds are "red"
  const plm_toolkit::LearnedColour maroon =
      plm_toolkit::learnColour("maroon", {sampleOf("maroon.png", {0.98f, 0.02f})});
  // The same hues as before under another name now count as an overlap. The name is listed once,
  // although the learned box has a record at each end of the hue range.
  EXPECT_EQ(plm_toolkit::overlappedNames(plm_toolkit::predefinedColourTable(), maroon.records()),
            std::vector<std::string>{"red"});
}
