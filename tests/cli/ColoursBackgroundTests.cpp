// `plmimage colours` with the background modes, colour tables, learning into
// a table, swatches and the report page, end to end.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "ColoursResult.h"
#include "HtmlChecker.h"
#include "ProductShotImages.h"
#include "TestSupport.h"

namespace {

// JPEG is lossy, so the copy written at this quality no longer holds the PNG's exact pixels; in
// the default mode its answer lists white, which the PNG's does not.
constexpr int kShopJpegQuality = 85;

// Single quotes keep the shell from splitting a path at a space or expanding it; a single quote
// inside the text would end the quoting there.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

plm_test::CommandResult colours(const std::string& arguments) {
  return plm_test::RunCommand(std::string(PLM_CLI_PATH) + " colours " + arguments);
}

// Reads element 0 and does not count the others. Output that is no JSON, or an empty array, throws
// here and so fails the test.
nlohmann::json onlyEntry(const plm_test::CommandResult& result) {
  const nlohmann::json parsed = nlohmann::json::parse(result.out);
  return parsed.at(0);
}

// Binary mode keeps the bytes as they are on disk, which the unchanged-table check relies on. A
// file that cannot be opened gives an empty string, not an error.
std::string slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// One product picture in three forms: the example PNG, a JPEG copy and a cut-out PNG. GoogleTest
// builds a new fixture for each test, so each has its own _dir and copies.
class ColoursOnProductShots : public testing::Test {
 protected:
  void SetUp() override {
    const plm_test::Picture mug = plm_test::loadPicture(plm_test::exampleShot("red_mug.png"));
    ASSERT_FALSE(mug.empty());
    // This is the example's own path, not a copy in _dir, so tests may read it but must not write
    // to it.
    _png = plm_test::exampleShot("red_mug.png");
    _jpeg = _dir.file("red_mug.jpg");
    _cutOut = _dir.file("red_mug_cut_out.png");
    ASSERT_TRUE(plm_test::writeJpegFile(_jpeg, mug, kShopJpegQuality));
    ASSERT_TRUE(plm_test::writePngFile(_cutOut, plm_test::cutOut(mug, 255, 255, 255)));
  }

  plm_test::TempDir _dir;
  std::string _png;
  std::string _jpeg;
  std::string _cutOut;
};

}  // namespace

TEST_F(ColoursOnProductShots, BorderModeGivesTheProductsColour) {
  for (const std::string& file : {_jpeg, _cutOut}) {
    SCOPED_TRACE(file);
    const plm_test::CommandResult result = colours("--json --background border " + shellQuoted(file));
    ASSERT_EQ(result.exitCode, 0) << result.err;
    const nlohmann::json entry = onlyEntry(result);
    EXPECT_EQ(entry["colours"][0]["name"], "red") << result.out;
    // Backdrop pixels that slipped into the count would show up as white, so no place in the list
    // may hold it, not just the first.
    for (const auto& colour : entry["colours"]) EXPECT_NE(colour["name"], "white") << result.out;
    EXPECT_EQ(entry["background"], "border");
    // The two counts must split the picture without gap or overlap: 240 * 180 is 43200, the total
    // that the text output names in the next test.
    EXPECT_EQ(entry["background_pixels"].get<int>() + entry["processed_pixels"].get<int>(), 240 * 180);
  }
}

TEST_F(ColoursOnProductShots, FirstModeGivesTodaysAnswers) {
  // The answers the command gave before it had modes.
  struct Case {
    std::string file;
    std::string text;
  };
  const Case kCases[] = {
      {_png, "  red       88%\n  grey      11%\n  11687 of 43200 pixels processed\n"},
      {plm_test::exampleShot("green_bottle.png"),
       "  green     58%\n  orange    24%\n  grey       9%\n  red        1%\n  7492 of 43200 pixels processed\n"},
  };
  for (const Case& c : kCases) {
    // Each option ends in a space because the file name is appended directly. The empty one is the
    // default, which must match the explicit mode and the predefined table.
    for (const std::string& option :
         {std::string(), std::string("--background first "),
          std::string("--table " + shellQuoted(PLM_PROJECT_SOURCE_DIR "/examples/tables/predefined.json") + " ")}) {
      const plm_test::CommandResult result = colours(option + shellQuoted(c.file));
      EXPECT_EQ(result.exitCode, 0) << result.err;
      EXPECT_EQ(result.out, c.file + "\n" + c.text) << option;
    }
  }
  // The JPEG's answer is the library's, noise and all.
  const plm_test::CommandResult jpeg = colours("--json " + shellQuoted(_jpeg));
  EXPECT_EQ(onlyEntry(jpeg)["colours"][1]["name"], "white");
}

TEST_F(ColoursOnProductShots, LearnedTablesAreUsedForIndexing) {
  // A crop of the mug's body, learned as a colour of its own.
  plm_test::Picture crop;
  const plm_test::Picture mug = plm_test::loadPicture(_png);
  crop.width = 20;
  crop.height = 20;
  // Copies columns 80 to 99 of rows 90 to 109, three bytes a pixel with no padding between rows.
  // In a picture 240 wide the first byte is at (90 * 240 + 80) * 3 = 65040. Nothing is clamped, so
  // the picture must be at least 100 by 110.
  for (int y = 90; y < 110; ++y)
    for (int x = 80; x < 100; ++x)
      for (int c = 0; c < 3; ++c) crop.bytes.push_back(mug.bytes[(static_cast<size_t>(y) * mug.width + x) * 3 + c]);
  const std::string sample = _dir.file("crop.png");
  ASSERT_TRUE(plm_test::writePngFile(sample, crop));
  const std::string table = _dir.file("table.json");

  const plm_test::CommandResult learned =
      colours("--learn crimson " + shellQuoted(sample) + " --table-out " + shellQuoted(table));
  ASSERT_EQ(learned.exitCode, 0) << learned.err;
  EXPECT_NE(learned.out.find("learned 'crimson' from 1 sample"), std::string::npos) << learned.out;
  // The mug's red lies just below a full turn of hue, and its box ends
  // there: one record.
  EXPECT_NE(learned.out.find("\n  centre h 0.995 "), std::string::npos) << learned.out;
  // The file did not exist before, yet holds 33 records: the 32 predefined ones that --all lists,
  // plus crimson.
  EXPECT_NE(learned.out.find("(33 colours)"), std::string::npos) << learned.out;
  // Learning again replaces the record.
  ASSERT_EQ(colours("--learn crimson " + shellQuoted(sample) + " --table-out " + shellQuoted(table)).exitCode, 0);

  const plm_test::CommandResult indexed = colours("--json --table " + shellQuoted(table) + " " + shellQuoted(sample));
  ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  const nlohmann::json entry = onlyEntry(indexed);
  bool crimson = false;
  for (const auto& colour : entry["colours"]) crimson = crimson || colour["name"] == "crimson";
  EXPECT_TRUE(crimson) << indexed.out;
  // Appending instead of replacing would make this 34 after the second run.
  EXPECT_EQ(nlohmann::json::parse(slurp(table))["colours"].size(), 33u);

  // A sample that teaches nothing leaves the table as it was.
  const std::string before = slurp(table);
  // One sample is good and one is missing. With --table-out learning is all or nothing, so the
  // good one must not change the table either.
  const plm_test::CommandResult bad =
      colours("--learn crimson " + shellQuoted(sample) + " " + shellQuoted(_dir.file("missing.png")) + " --table-out " +
              shellQuoted(table));
  EXPECT_EQ(bad.exitCode, 1);
  EXPECT_NE(bad.err.find("nothing written"), std::string::npos) << bad.err;
  EXPECT_EQ(slurp(table), before);

  // A whole photo is no sample: its boxes take in other names' colours.
  const plm_test::CommandResult wide = colours("--learn odd " + shellQuoted(plm_test::exampleShot("green_bottle.png")) +
                                               " --table-out " + shellQuoted(_dir.file("wide.json")));
  EXPECT_NE(wide.err.find("warning: the box learned for 'odd' overlaps those of 'black', 'grey', 'red', 'orange', "
                          "'green': their colours are counted under both names"),
            std::string::npos)
      << wide.err;
}

// `index` takes the colour options of `colours`: a mistake in them gets the
// same message and exit code from both, before any catalogue is made.
TEST_F(ColoursOnProductShots, IndexAndColoursAnswerAColourOptionMistakeAlike) {
  const std::string missing = _dir.file("none.json");
  const std::string db = _dir.file("shop.db");
  const std::string kCases[] = {
      "--tolerance 10",
      "--background none --tolerance 0",
      "--background edge",
      "--background border --tolerance 300",
      "--table " + shellQuoted(missing),
  };
  for (const std::string& options : kCases) {
    SCOPED_TRACE(options);
    const plm_test::CommandResult counted = colours(options + " " + shellQuoted(_png));
    const plm_test::CommandResult indexed = plm_test::RunCommand(
        std::string(PLM_CLI_PATH) + " index --db " + shellQuoted(db) + " " + options + " " + shellQuoted(_png));
    EXPECT_EQ(counted.exitCode, 2);
    EXPECT_EQ(indexed.exitCode, counted.exitCode);
    EXPECT_EQ(indexed.out, "");
    // The first line names the mistake; a usage error's next line points at
    // the command's own help.
    const std::string said = counted.err.substr(0, counted.err.find('\n') + 1);
    // Without a line end in counted.err, find gives npos, npos + 1 wraps to 0 and said is empty.
    // The prefix comparison would then pass on nothing, so this check must stay.
    EXPECT_NE(said, "");
    EXPECT_EQ(indexed.err.substr(0, said.size()), said) << indexed.err;
    // Compares presence with presence: either both commands add the hint or neither does, since
    // the help each one names differs and cannot be compared as text.
    EXPECT_EQ(counted.err.find("see 'plmimage colours --help'") != std::string::npos,
              indexed.err.find("see 'plmimage index --help'") != std::string::npos)
        << counted.err << indexed.err;
    // Checked after each case, so a mistake that is noticed only after the catalogue is made fails
    // at the case that caused it.
    EXPECT_FALSE(std::filesystem::exists(db));
  }
}

TEST_F(ColoursOnProductShots, BadTablesAndOptionsAreUsageErrors) {
  const std::string broken = _dir.file("broken.json");
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // command reads it.
  std::ofstream(broken)
      << R"({"colours": [{"name": "red", "centre": {"h": 0.5, "s": 0.5, "v": 0.5}, "width": {"h": 2, "s": 0.1, "v": 0.1}}]})";
  struct Case {
    std::string arguments;
    std::string message;
  };
  const Case kCases[] = {
      {"--table " + shellQuoted(broken) + " " + shellQuoted(_png),
       "table '" + broken + "': record 1 (\"red\"), field \"width.h\": is 2; it must lie from 0 to 1"},
      {"--table " + shellQuoted(_dir.file("none.json")) + " " + shellQuoted(_png), "cannot read table"},
      {"--background edge " + shellQuoted(_png), "--background"},
      {"--tolerance 10 " + shellQuoted(_png), "--tolerance: applies to --background border only"},
      {"--background border --tolerance 300 " + shellQuoted(_png), "--tolerance"},
      {"--table-out t.json " + shellQuoted(_png), "--table-out"},
      {"--learn red --background border " + shellQuoted(_png), "--background, --tolerance and --html do not apply"},
      {"--learn brown " + shellQuoted(_png),
       "plmimage: no colour named 'brown' among the predefined ones (black, white, grey, red, orange, yellow, green, "
       "blue, purple, magenta); a new colour is learned into a table: --learn brown SAMPLE... --table-out FILE\n"},
      {"--learn rde " + shellQuoted(_png), "no colour named 'rde' among the predefined ones; did you mean 'red'?"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.arguments);
    const plm_test::CommandResult result = colours(c.arguments);
    EXPECT_EQ(result.exitCode, 2);
    EXPECT_EQ(result.out, "");
    EXPECT_NE(result.err.find(c.message), std::string::npos) << result.err;
  }
}

TEST_F(ColoursOnProductShots, SwatchesOnlyOnATerminalWithoutNoColorOrAsTheColorOptionSays) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no 'script' to give a terminal";
  struct Case {
    std::string environment;
    std::string options;
    bool terminal;
    bool swatches;
  };
  // The last row sets everything against swatches, TERM=dumb, NO_COLOR and no terminal, and
  // --color always still wins. It also covers the option with a space in place of the equals sign.
  const Case kCases[] = {
      {"TERM=xterm", "", true, true},
      {"TERM=xterm NO_COLOR=1", "", true, false},
      {"TERM=dumb", "", true, false},
      {"TERM=xterm", "", false, false},
      {"TERM=xterm", "--color=auto", true, true},
      {"TERM=xterm", "--color=never", true, false},
      {"TERM=dumb NO_COLOR=1", "--color always", false, true},
  };
  // The start of the escape sequence for a 24-bit background colour, cut before the red value so
  // that it matches a swatch of any colour.
  const std::string swatch = "\x1b[48;2;";
  for (const Case& c : kCases) {
    const std::string command =
        c.environment + " " + shellQuoted(PLM_CLI_PATH) + " " + c.options + " colours " + shellQuoted(_png);
    SCOPED_TRACE(command + (c.terminal ? " on a terminal" : ""));
    // script -qec runs the command quietly on a pseudo-terminal, with its log sent to /dev/null.
    // The terminal can turn line ends into CR LF, so the checks below look for pieces and not
    // whole text.
    const plm_test::CommandResult result =
        plm_test::RunCommand(c.terminal ? "script -qec " + shellQuoted(command) + " /dev/null" : command);
    EXPECT_EQ(result.out.find(swatch) != std::string::npos, c.swatches) << result.out;
    // A command that printed nothing would also have no escape sequence, so the rows without
    // swatches need this check.
    EXPECT_NE(result.out.find("red"), std::string::npos) << result.out;
  }
}

TEST_F(ColoursOnProductShots, TheReportHoldsOneEntryPerImage) {
  const std::string report = _dir.file("report.html");
  // Three jobs for four files can finish in any order, so the results must be put back in input
  // order for the page.
  const plm_test::CommandResult result =
      colours("-j 3 --background border --html " + shellQuoted(report) + " " + shellQuoted(_png) + " " +
              shellQuoted(_jpeg) + " " + shellQuoted(_dir.file("missing.png")) + " " + shellQuoted(_cutOut));
  EXPECT_EQ(result.exitCode, 1) << result.err;
  const std::string page = slurp(report);
  const plm_test::HtmlCheck check = plm_test::checkHtml(page);
  ASSERT_TRUE(check.wellFormed) << check.problem;
  EXPECT_EQ(check.figureClasses.size(), 4u);
  EXPECT_EQ(check.imageSources.size(), 3u);  // the missing file has none
  EXPECT_NE(page.find("Background: border (tolerance 24)"), std::string::npos);
  EXPECT_LT(page.find("red_mug.jpg"), page.find("red_mug_cut_out.png"));  // input order
}

TEST(ColoursFormat, ATablesLongerNamesKeepTheColumnsAndTheModeIsSaid) {
  plm_cli::ImageColours result;
  result.path = "bag.jpg";
  result.ok = true;
  // The longest name sets the width of the name column: turquoise has 9 letters, so red is padded
  // to 9, where the shorter names of the other tests get 7.
  result.colours = {{"turquoise", 61, std::nullopt}, {"red", 5, std::nullopt}};
  result.processedPixels = 40;
  result.pixels = 100;
  result.background = "border";
  result.backgroundPixels = 60;
  EXPECT_EQ(plm_cli::formatColoursText(result),
            "bag.jpg\n  turquoise   61%\n  red          5%\n  40 of 100 pixels processed, 60 background (border)\n");
  result.colours[0].swatch = plm_toolkit::Rgb8{1, 2, 3};
  // The path line takes 8 characters, so position 8 starts the first colour's line. The 31 are 2
  // spaces, 13 for the colour escape, 2 for the swatch, 4 for the reset, 1 space and 9 for
  // turquoise.
  EXPECT_EQ(plm_cli::formatColoursText(result, true).substr(8, 31), "  \x1b[48;2;1;2;3m  \x1b[0m turquoise");
}
