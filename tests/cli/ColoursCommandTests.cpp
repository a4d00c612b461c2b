// `plmimage colours` end to end, and its output formats directly.
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../colour/ColourTestImages.h"
#include "ColoursResult.h"
#include "TestSupport.h"

namespace {

using namespace plm_colour_test;

// The counts behind it: 104 pixels, 4 of them background and left out, and percentages of the
// remaining 100. The path line is not part of it, so tests put one in front.
const char* const kWorkedExampleText =
    "  red       56%\n"
    "  blue      28%\n"
    "  grey       9%\n"
    "  100 of 104 pixels processed\n";

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

plm_test::CommandResult colours(const std::string& arguments) {
  return plm_test::RunCommand(std::string(PLM_CLI_PATH) + " colours " + arguments);
}

// Three inputs with known answers: a picture with several colours, one with a single colour
// besides white, and a file that has a picture's name but is none.
class ColoursCommand : public testing::Test {
 protected:
  void SetUp() override {
    _worked = _dir.file("worked.png");
    ASSERT_TRUE(writeRgbPng(_worked, kWorkedExampleWidth, kWorkedExampleHeight, workedExamplePixels()));
    _red = _dir.file("red.png");
    // The default mode leaves white out by colour, not by place: the white between two reds goes
    // as well as the first pixel, giving 3 of 5 pixels and red at 100%.
    ASSERT_TRUE(writeRgbPng(_red, 5, 1, {kWhite, kRed, kRed, kWhite, kRed}));
    // Exists and can be opened but holds text, so it is refused for its content, unlike a missing
    // file, whose message says that it cannot be opened.
    _notAnImage = _dir.file("notes.png");
    if (FILE* file = std::fopen(_notAnImage.c_str(), "w")) {
      std::fputs("not a picture\n", file);
      std::fclose(file);
    }
  }

  plm_test::TempDir _dir;
  std::string _worked;
  std::string _red;
  std::string _notAnImage;
};

}  // namespace

TEST_F(ColoursCommand, PrintsTheMainColoursOfTheWorkedExample) {
  const plm_test::CommandResult result = colours(shellQuoted(_worked));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, _worked + "\n" + kWorkedExampleText);
  EXPECT_EQ(result.err, "");
}

TEST_F(ColoursCommand, ManyFilesComeOutInInputOrderAndFailuresAreNamed) {
  const std::string missing = _dir.file("missing.png");
  // The two bad files sit between good ones, and pictures repeat, so a result in the wrong place
  // or a gap left by a failure changes the output.
  const std::vector<std::string> files = {_worked, missing, _red, _worked, _notAnImage, _red, _worked, _red};
  std::string arguments;
  for (const std::string& file : files) arguments += shellQuoted(file) + " ";
  const plm_test::CommandResult result = colours(arguments);
  EXPECT_EQ(result.exitCode, 1);
  const std::string redText = "  red      100%\n  3 of 5 pixels processed\n";
  const std::string worked = _worked + "\n" + kWorkedExampleText;
  const std::string red = _red + "\n" + redText;
  // A blank line separates two images, with none after the last and none for a failed file; the
  // failures go to standard error, in input order as well.
  EXPECT_EQ(result.out, worked + "\n" + red + "\n" + worked + "\n" + red + "\n" + worked + "\n" + red);
  EXPECT_EQ(result.err, "plmimage: cannot read image '" + missing + "': cannot open: No such file or directory\n" +
                            "plmimage: cannot read image '" + _notAnImage + "': not a PNG or JPEG file\n");
}

TEST_F(ColoursCommand, JsonAndCsvForMachines) {
  const std::string missing = _dir.file("missing.png");
  const plm_test::CommandResult json = colours("--json " + shellQuoted(_worked) + " " + shellQuoted(missing));
  EXPECT_EQ(json.exitCode, 1);
  const nlohmann::json parsed = nlohmann::json::parse(json.out);
  // Unlike the text output, JSON keeps an entry for the failed file. The size must hold before
  // parsed[1] is read.
  ASSERT_EQ(parsed.size(), 2u);
  EXPECT_EQ(parsed[0]["file"], _worked);
  // Comparing parsed values ignores spacing and key order but not extra keys, so a colour with a
  // further field would fail.
  EXPECT_EQ(parsed[0]["colours"], nlohmann::json::parse(R"([{"name":"red","percent":56},{"name":"blue","percent":28},)"
                                                        R"({"name":"grey","percent":9}])"));
  EXPECT_EQ(parsed[0]["processed_pixels"], 100);
  EXPECT_EQ(parsed[0]["pixels"], 104);
  EXPECT_EQ(parsed[0]["background"], "first");
  EXPECT_EQ(parsed[0]["background_pixels"], 4);
  EXPECT_EQ(parsed[1]["file"], missing);
  EXPECT_NE(parsed[1]["error"].get<std::string>().find("cannot read image"), std::string::npos);

  const plm_test::CommandResult csv = colours("--csv " + shellQuoted(_worked));
  EXPECT_EQ(csv.exitCode, 0);
  // One row for each colour, with the image's totals repeated on each. No mode was given, so the
  // default is named as first.
  EXPECT_EQ(csv.out, "file,colour,percent,processed_pixels,pixels,background,background_pixels\n" + _worked +
                         ",red,56,100,104,first,4\n" + _worked + ",blue,28,100,104,first,4\n" + _worked +
                         ",grey,9,100,104,first,4\n");
}

TEST_F(ColoursCommand, DumpsFollowTheirImage) {
  const plm_test::CommandResult dump = colours("--dump " + shellQuoted(_worked) + " " + shellQuoted(_red));
  EXPECT_EQ(dump.exitCode, 0) << dump.err;
  const std::string heading = "---------------------------- Dump image indexer ---------------------------------\n";
  const size_t firstDump = dump.out.find(heading);
  const size_t secondImage = dump.out.find("\n" + _red + "\n");
  const size_t secondDump = dump.out.find(heading, firstDump + 1);
  // Nothing, not even a blank line, stands between an image's text and its dump.
  EXPECT_EQ(dump.out.substr(0, firstDump), _worked + "\n" + kWorkedExampleText);
  ASSERT_NE(secondImage, std::string::npos);
  EXPECT_LT(firstDump, secondImage);
  EXPECT_LT(secondImage, secondDump);
  EXPECT_NE(dump.out.find("Number of pixels: 104\nNumber of processed pixels: 100\nColor array:\nName: \"red\"\n"),
            std::string::npos);

  const plm_test::CommandResult all = colours("--all " + shellQuoted(_worked));
  size_t records = 0;
  for (size_t at = all.out.find("Name: \""); at != std::string::npos; at = all.out.find("Name: \"", at + 1)) ++records;
  // These are records, not colours found: the picture's text names three colours, while --all
  // lists the whole table, whose 32 records share the 10 predefined names.
  EXPECT_EQ(records, 32u);

  const plm_test::CommandResult overlaps = colours("--overlaps");
  EXPECT_EQ(overlaps.exitCode, 0);
  // rfind with position 0 can match at the start alone, so this tests a prefix.
  EXPECT_EQ(overlaps.out.rfind("Color intersection      black : ", 0), 0u);
  EXPECT_NE(overlaps.out.find("\nColor intersection       grey :  'black'  'grey'  'grey'  'grey' \n"),
            std::string::npos);
  EXPECT_EQ(overlaps.out.substr(overlaps.out.size() - 3), "\n\n\n");
}

TEST_F(ColoursCommand, LearnsAColourFromSamplesInOrder) {
  const plm_test::CommandResult learned = colours("--learn red " + shellQuoted(_red));
  EXPECT_EQ(learned.exitCode, 0) << learned.err;
  // H, S and V are the middle of a box and dH, dS and dV its full widths: S 0.575 with dS 0.850
  // spans 0.150 to 1.000. A dV of 0 means that the sample's red has a single value.
  EXPECT_EQ(learned.out,
            "// --> red <--\n"
            "_TabCol[_NbCol].Name = \"red\";\n"
            "_TabCol[_NbCol].R = 0.f/255.f;\n"
            "_TabCol[_NbCol].G = 0.f/255.f;\n"
            "_TabCol[_NbCol].B = 0.f/255.f;\n"
            "_TabCol[_NbCol].H = 0.004f;\n"
            "_TabCol[_NbCol].S = 0.575f;\n"
            "_TabCol[_NbCol].V = 1.000f;\n"
            "_TabCol[_NbCol].dH = 0.007f;\n"
            "_TabCol[_NbCol].dS = 0.850f;\n"
            "_TabCol[_NbCol].dV = 0.000f;\n"
            "_NbCol++;\n"
            "\n");
  EXPECT_EQ(colours("--learn RED " + shellQuoted(_red)).out, learned.out);  // a name in any case

  // A second, darker sample widens the value range; an unreadable one is
  // named and skipped.
  const std::string dark = _dir.file("dark.png");
  ASSERT_TRUE(writeRgbPng(dark, 2, 1, {kWhite, {128, 0, 0}}));
  const plm_test::CommandResult script =
      colours("--learn red --script " + shellQuoted(_red) + " " + shellQuoted(_notAnImage) + " " + shellQuoted(dark));
  EXPECT_EQ(script.exitCode, 1);
  EXPECT_EQ(script.err, "plmimage: cannot read image '" + _notAnImage + "': not a PNG or JPEG file\n");
  // 128 / 255 is 0.502, so value now runs from 0.502 to 1.000: centre 0.751, width 0.498. Both
  // numbers need the sample after the unreadable one, which shows that learning went on past it.
  EXPECT_NE(script.out.find("$_TabCol[$_NbCol]->V = 0.751f;\n$_TabCol[$_NbCol]->dH"), std::string::npos) << script.out;
  EXPECT_NE(script.out.find("$_TabCol[$_NbCol]->dV = 0.498f;\n$_NbCol++;\n\n"), std::string::npos) << script.out;
}

// A table fitted from labelled colours is written whole, read back by
// --table and names the image's pixels; the built-in basic table is chosen
// by name.
TEST_F(ColoursCommand, FitsATableAndIndexesWithIt) {
  const std::string csv = _dir.file("swatches.csv");
  if (FILE* file = std::fopen(csv.c_str(), "w")) {
    // The two scarlets lie on either side of the point where hue wraps: 250,10,10 has hue 0 and
    // 200,0,20 about 0.983 of a turn. The fit below reports two boxes for that name.
    std::fputs("r,g,b,name\n250,10,10,scarlet\n200,0,20,scarlet\n10,10,220,cobalt\n255,255,255,snow\n", file);
    std::fclose(file);
  }
  const std::string table = _dir.file("shop.json");
  const plm_test::CommandResult fitted =
      colours("--fit-table " + shellQuoted(csv) + " --table-out " + shellQuoted(table));
  EXPECT_EQ(fitted.exitCode, 0) << fitted.err;
  EXPECT_NE(fitted.out.find("'scarlet': 2 boxes, 100.0 % of its colours inside\n"), std::string::npos) << fitted.out;
  EXPECT_NE(fitted.out.find("overall 100.0 % of the weight named as labelled\n"), std::string::npos) << fitted.out;

  const plm_test::CommandResult indexed = colours("--table " + shellQuoted(table) + " " + shellQuoted(_worked));
  EXPECT_EQ(indexed.exitCode, 0) << indexed.err;
  // Every pixel has one name: the yellow one is nearest scarlet, black and grey snow.
  EXPECT_NE(indexed.out.find("\n  scarlet   57%\n  cobalt    28%\n  snow      12%\n  100 of 104"), std::string::npos)
      << indexed.out;

  // Here basic is taken as a table's name, not as a path; this test writes no such file.
  const plm_test::CommandResult basic = colours("--table basic " + shellQuoted(_worked));
  EXPECT_EQ(basic.exitCode, 0) << basic.err;
  EXPECT_NE(basic.out.find("\n  red       56%\n  blue      28%\n  grey       9%\n"), std::string::npos) << basic.out;

  // The catalogue counts with it by name as well.
  const std::string db = _dir.file("shop.db");
  const std::string cli = std::string(PLM_CLI_PATH);
  ASSERT_EQ(
      plm_test::RunCommand(cli + " index --db " + shellQuoted(db) + " --table basic " + shellQuoted(_worked)).exitCode,
      0);
  const plm_test::CommandResult found =
      plm_test::RunCommand(cli + " search --db " + shellQuoted(db) + " --colour red:50 --colour grey:9");
  // The numbers are the percentages found, not those asked for, in the order of the --colour
  // options: 56 for red:50, 9 for grey:9.
  EXPECT_EQ(found.out, "56\t9\t" + _worked + "\n") << found.err;

  // A PNG cannot be read as labelled colours. This exits with 2, where an unreadable image among
  // the inputs gives 1, and no output file may be left behind.
  const plm_test::CommandResult bad =
      colours("--fit-table " + shellQuoted(_worked) + " --table-out " + shellQuoted(_dir.file("never.json")));
  EXPECT_EQ(bad.exitCode, 2);
  EXPECT_NE(bad.err.find("nothing written to"), std::string::npos) << bad.err;
  EXPECT_FALSE(std::ifstream(_dir.file("never.json")).good());
}

TEST_F(ColoursCommand, UsageErrorsExitWithTwo) {
  struct Case {
    const char* name;
    std::string arguments;
  };
  const Case kCases[] = {
      {"no image", ""},
      {"json and csv", "--json --csv " + shellQuoted(_worked)},
      {"dump and all", "--dump --all " + shellQuoted(_worked)},
      {"dump and json", "--dump --json " + shellQuoted(_worked)},
      {"overlaps and csv", "--overlaps --csv " + shellQuoted(_worked)},
      {"script without learn", "--script " + shellQuoted(_worked)},
      {"learn without samples", "--learn red"},
      {"learn with json", "--learn red --json " + shellQuoted(_red)},
      {"learn an unknown colour", "--learn teal " + shellQuoted(_red)},
      {"fit without table-out", "--fit-table " + shellQuoted(_worked)},
      {"fit with an image", "--fit-table x.csv --table-out y.json " + shellQuoted(_worked)},
      {"table-out alone", "--table-out y.json " + shellQuoted(_worked)},
      {"unknown option", "--frobnicate " + shellQuoted(_worked)},
  };
  for (const Case& c : kCases) {
    const plm_test::CommandResult result = colours(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_NE(result.err, "") << c.name;
  }
}

TEST(ColoursFormat, CsvQuotesPathsAndLeavesUnknownWithoutPercent) {
  plm_cli::ImageColours result;
  result.path = "shots/mug, \"red\".png";
  result.ok = true;
  // A colour without a percentage shows differently in each format: nothing between the commas in
  // CSV, the bare name in text, null in JSON.
  result.colours = {{"unknown", std::nullopt, std::nullopt}};
  result.processedPixels = 3;
  result.pixels = 4;
  result.backgroundPixels = 1;
  plm_cli::ImageColours failed;
  failed.path = "gone.png";
  failed.error = "cannot read image 'gone.png': cannot open";
  // The path holds a comma and quotes, so it is wrapped in quotes and its own are doubled. The
  // background mode was not set above and comes out as first, its default. The failed image adds
  // no row.
  EXPECT_EQ(plm_cli::formatColoursCsv({result, failed}),
            "file,colour,percent,processed_pixels,pixels,background,background_pixels\n"
            "\"shots/mug, \"\"red\"\".png\",unknown,,3,4,first,1\n");
  EXPECT_EQ(plm_cli::formatColoursText(result), "shots/mug, \"red\".png\n  unknown\n  3 of 4 pixels processed\n");
  const nlohmann::json parsed = nlohmann::json::parse(plm_cli::formatColoursJson({result}));
  EXPECT_TRUE(parsed[0]["colours"][0]["percent"].is_null());
}
