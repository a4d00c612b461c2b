// `plmimage section` end to end: the bundled examples, the output modes, and
// what a failing input or a bad command line gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sstream>

#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "VyxPixelImage.h"

namespace {

// Pixels are compared as 32-bit words with the fourth byte on top, so this is opaque black. Black
// and white have three equal colour bytes, which makes both constants independent of the order of
// the colour channels.
constexpr unsigned int kBlack = 0xFF000000u;
constexpr unsigned int kWhite = 0xFFFFFFFFu;

// Single quotes keep spaces and special characters of a path together as one argument. The text
// itself must not contain a single quote, as that would end the quoting early.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// The arguments are pasted into the command line as they are, so callers quote every path with
// shellQuoted first. Options stay unquoted so that several can be given in one string.
plm_test::CommandResult section(const std::string& arguments) {
  return plm_test::RunCommand(std::string(PLM_CLI_PATH) + " section " + arguments);
}

// Returns nothing because ASSERT_NE can only be used in a void function. When the file cannot be
// opened the assertion leaves this function alone: the test is marked as failed, but a caller in a
// test body carries on.
void writeFile(const std::string& path, const std::string& text) {
  // Binary mode writes the newlines unchanged, so the lines and columns expected in the error
  // messages, and the file sizes in the limit test, are those of the text given.
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

bool exists(const std::string& path) { return std::filesystem::exists(path); }

// The default state stands for a picture that could not be loaded. After a successful read black,
// white and other add up to width * height, which is why other == 0 proves a purely two-coloured
// picture.
struct Picture {
  bool ok = false;
  int bitsPerPixel = 0;
  int width = 0;
  int height = 0;
  int black = 0;
  int white = 0;
  int other = 0;
};

// Loads the picture through the library and counts its colours. It serves both kinds of output,
// four bytes a pixel and the three of --rgb, so the same expected counts can be used for either.
Picture readPicture(const std::string& path) {
  Picture picture;
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0);
  // A missing or unreadable picture is reported through ok and not as a test failure, which leaves
  // it to the caller to decide what its absence means.
  if (!image) return picture;
  picture.ok = true;
  picture.bitsPerPixel = image->GetBitsPerPixel();
  image->GetSize(picture.width, picture.height);
  const int bytes = picture.bitsPerPixel / 8;
  const unsigned char* pixels = image->GetPixels();
  for (int i = 0; i < picture.width * picture.height; ++i) {
    const unsigned char* p = pixels + i * bytes;
    // Three-byte pixels carry no alpha, so 0xFF stands in for it and they can match the same
    // constants. The u suffix makes the conditional unsigned for both branches; shifted by 24 as a
    // signed int, 0xFF would not fit. A four-byte pixel that is black but not opaque counts as
    // other.
    const unsigned int word = p[0] | (p[1] << 8) | (p[2] << 16) | ((bytes == 4 ? p[3] : 0xFFu) << 24);
    if (word == kBlack) {
      ++picture.black;
    } else if (word == kWhite) {
      ++picture.white;
    } else {
      ++picture.other;
    }
  }
  // The pixel pointer belongs to the image, so the release has to wait until the counting is done.
  image->Release();
  return picture;
}

// Ten points are written, but each ring repeats its first one, so the section has 4 + 4 = 8
// vertices. The vertex limit test is built on that number, and the pixel counts of frame.png on
// the sizes 10 x 6 and 4 x 2.
const char kRectangleWithHole[] = "POLYGON ((0 0, 10 0, 10 6, 0 6, 0 0), (3 2, 7 2, 7 4, 3 4, 3 2))\n";

class SectionCommand : public testing::Test {
 protected:
  // Runs anew for each test, on a fixture object of its own, so files written by one test are not
  // in the _dir member of another. If one of these files cannot be written, googletest skips the
  // test body.
  void SetUp() override {
    _frame = _dir.file("frame.wkt");
    writeFile(_frame, kRectangleWithHole);
    _bad = _dir.file("bad.wkt");
    // The fault is the x on the third line: two spaces, "0 6," and a space come before it, so it
    // is reported as 3:8. Several tests expect exactly that place.
    writeFile(_bad, "POLYGON ((0 0, 10 0,\n  10 6,\n  0 6, x 6))\n");
  }

  plm_test::TempDir _dir;
  std::string _frame;
  std::string _bad;
};

}  // namespace

TEST_F(SectionCommand, RendersEveryBundledExample) {
  const std::string examples = std::string(PLM_PROJECT_SOURCE_DIR) + "/examples/sections";
  std::vector<std::string> inputs;
  for (const auto& entry : std::filesystem::directory_iterator(examples)) {
    const std::string extension = entry.path().extension().string();
    // Files with other extensions may lie in the folder without being taken for sections.
    if (extension == ".wkt" || extension == ".geojson") inputs.push_back(entry.path().string());
  }
  // A directory iterator promises no order. Sorting fixes the order of the arguments, and with it
  // the order in which the result lines are expected.
  std::sort(inputs.begin(), inputs.end());
  // Without a lower bound an empty or moved folder would leave the loop below with nothing to
  // check.
  ASSERT_GE(inputs.size(), 6u);
  std::string arguments;
  for (const std::string& input : inputs) arguments += shellQuoted(input) + " ";
  const std::string out = _dir.file("out");
  std::filesystem::create_directory(out);

  const plm_test::CommandResult result = section(arguments + "-o " + shellQuoted(out));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.err, "");
  std::string expectedStart;
  // Start of the result line that belongs to the current input; it moves forward by one line for
  // each input.
  size_t at = 0;
  for (const std::string& input : inputs) {
    const std::string output = out + "/" + std::filesystem::path(input).stem().string() + ".png";
    // Only the start of the line is compared, since what follows is the circle report, which
    // differs from section to section.
    const std::string prefix = input + " -> " + output + ": ";
    EXPECT_EQ(result.out.compare(at, prefix.size(), prefix), 0) << "results in input order: " << input;
    at = result.out.find('\n', at) + 1;

    const Picture picture = readPicture(output);
    ASSERT_TRUE(picture.ok) << output;
    EXPECT_EQ(picture.bitsPerPixel, 32) << input;
    EXPECT_EQ(picture.width, 200) << input;
    EXPECT_EQ(picture.height, 200) << input;
    EXPECT_GT(picture.black, 2000) << input << ": a section is drawn";
    // Drawing paints the outlines in colours of their own before the section is filled, so any
    // other colour left here would be a remnant of that step.
    EXPECT_EQ(picture.other, 0) << input << ": only black and white remain";
  }
  // The search stops at the opening parenthesis, leaving the centre's figures open. The I-beam's
  // line below is matched up to its newline, so nothing may follow its tolerance.
  EXPECT_NE(result.out.find("round-bar.geojson -> " + out + "/round-bar.png: circle, centre ("), std::string::npos);
  EXPECT_NE(result.out.find("ibeam.wkt -> " + out + "/ibeam.png: not a circle [fit 3%]\n"), std::string::npos);
}

TEST_F(SectionCommand, OneFileToAPictureAndItsCircleReport) {
  const std::string picture = _dir.file("frame.png");
  const plm_test::CommandResult result = section(shellQuoted(_frame) + " -o " + shellQuoted(picture));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, _frame + " -> " + picture + ": not a circle [fit 3%]\n");
  const Picture frame = readPicture(picture);
  EXPECT_EQ(frame.bitsPerPixel, 32);
  // The width of 10 spans 161 pixels, which is 16 pixels a unit and one for the far edge. The
  // rectangle then covers 161 x 97 = 15617 pixels and the hole 65 x 33 = 2145, which leaves 13472
  // black and 40000 - 13472 = 26528 white.
  EXPECT_EQ(frame.black, 13472);
  EXPECT_EQ(frame.white, 26528);

  const std::string rgb = _dir.file("frame-rgb.png");
  EXPECT_EQ(section("--rgb " + shellQuoted(_frame) + " -o " + shellQuoted(rgb)).exitCode, 0);
  const Picture threeBytes = readPicture(rgb);
  EXPECT_EQ(threeBytes.bitsPerPixel, 24);
  EXPECT_EQ(threeBytes.black, 13472);

  std::string circle = "{\"type\": \"Polygon\", \"coordinates\": [[";
  // A polygon of 28 sides. The loop runs to 28 inclusive and the modulo turns the last index into
  // 0, so the closing point has the same text as the first and is recognised as a repetition.
  for (int i = 0; i <= 28; ++i) {
    const double angle = 2 * 3.14159265358979323846 * (i % 28) / 28;
    circle += std::string(i ? ", " : "") + "[" + std::to_string(3 + 10 * std::cos(angle)) + ", " +
              std::to_string(4 + 10 * std::sin(angle)) + "]";
  }
  circle += "]]}";
  const std::string circleFile = _dir.file("circle.json");
  writeFile(circleFile, circle);
  const plm_test::CommandResult round =
      section(shellQuoted(circleFile) + " -o " + shellQuoted(_dir.file("circle.png")));
  EXPECT_EQ(round.exitCode, 0) << round.err;
  // The sides of this polygon come at most 1 - cos(pi / 28), about 0.6 %, inside the circle
  // through its corners, well within the 3 % of the fit. The coordinates are written with six
  // decimals, yet the report shows the plain figures 3, 4 and 10.
  EXPECT_EQ(round.out, circleFile + " -> " + _dir.file("circle.png") + ": circle, centre (3, 4), radius 10 [fit 3%]\n");
}

TEST_F(SectionCommand, JsonReportsEveryInputInOrder) {
  const std::string out = _dir.file("out");
  std::filesystem::create_directory(out);
  const plm_test::CommandResult result =
      section("--json " + shellQuoted(_frame) + " " + shellQuoted(_bad) + " -o " + shellQuoted(out));
  // One failing input is enough for exit code 1, though the other was rendered and the report on
  // standard output is complete.
  EXPECT_EQ(result.exitCode, 1);
  // Standard error carries the program's name in front of the message; the "error" member of the
  // report holds the same text without it.
  EXPECT_EQ(result.err, "plmimage: " + _bad + ":3:8: expected a number\n");
  const nlohmann::json report = nlohmann::json::parse(result.out);
  ASSERT_EQ(report.size(), 2u);
  EXPECT_EQ(report[0]["file"], _frame);
  EXPECT_EQ(report[0]["output"], out + "/frame.png");
  EXPECT_EQ(report[0]["circle"], false);
  // A section that is no circle keeps its "radius" member with a null value, so a reader of the
  // report finds the key either way.
  EXPECT_TRUE(report[0]["radius"].is_null());
  EXPECT_EQ(report[1]["file"], _bad);
  EXPECT_EQ(report[1]["error"], _bad + ":3:8: expected a number");
  // A failed input has no "output" member at all. contains is used because indexing a const JSON
  // object with a key it lacks is not allowed.
  EXPECT_FALSE(report[1].contains("output"));
}

TEST_F(SectionCommand, FailedInputsWriteNothingAndSetTheExitCode) {
  const std::string missing = _dir.file("missing.wkt");
  const std::string infinite = _dir.file("infinite.geojson");
  writeFile(infinite, "{\"type\": \"Polygon\", \"coordinates\": [[[0, 0], [1e999, 0], [1, 1]]]}");
  struct Case {
    const char* name;
    std::string input;
    std::string error;
  };
  // Three stages at which an input can fail: its syntax, the value of a coordinate, and opening
  // the file. The first two name a line and column, while a file that cannot be opened has none to
  // give.
  const Case kCases[] = {
      {"malformed", _bad, _bad + ":3:8: expected a number"},
      {"not finite", infinite, infinite + ":1:47: coordinate is not a finite number"},
      {"missing", missing, missing + ": cannot open: No such file or directory"},
  };
  for (const Case& c : kCases) {
    // All cases aim at the same name, which nothing else in this test writes, so a picture found
    // afterwards comes from a failed run.
    const std::string picture = _dir.file("picture.png");
    const plm_test::CommandResult result = section(shellQuoted(c.input) + " -o " + shellQuoted(picture));
    EXPECT_EQ(result.exitCode, 1) << c.name;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_EQ(result.err, "plmimage: " + c.error + "\n") << c.name;
    EXPECT_FALSE(exists(picture)) << c.name;
  }

  const plm_test::CommandResult unwritable =
      section(shellQuoted(_frame) + " -o " + shellQuoted(_dir.file("no/such/folder/frame.png")));
  // The command line itself is well formed, so a folder that does not exist is a failure of the
  // run, 1, and not a usage error, 2.
  EXPECT_EQ(unwritable.exitCode, 1);
  EXPECT_NE(
      unwritable.err.find("cannot write '" + _dir.file("no/such/folder/frame.png") + "': the folder does not exist"),
      std::string::npos)
      << unwritable.err;

  // The good input of a batch is still rendered.
  const std::string out = _dir.file("batch");
  std::filesystem::create_directory(out);
  // The bad input comes first, so the good one is only rendered if the command goes on after a
  // failure.
  const plm_test::CommandResult batch =
      section(shellQuoted(_bad) + " " + shellQuoted(_frame) + " -o " + shellQuoted(out));
  EXPECT_EQ(batch.exitCode, 1);
  EXPECT_TRUE(exists(out + "/frame.png"));
  EXPECT_FALSE(exists(out + "/bad.png"));
}

TEST_F(SectionCommand, UsageErrorsExitWithTwo) {
  const std::string other = _dir.file("sub");
  std::filesystem::create_directory(other);
  // Same file name as _frame in another folder. Output names are made from the input's name
  // without its folder, so both inputs would become frame.png.
  writeFile(other + "/frame.wkt", kRectangleWithHole);
  struct Case {
    const char* name;
    std::string arguments;
    std::string errorPart;
  };
  // What these share is that the arguments alone, or the folders they name, decide the outcome.
  // The second pair of inputs includes the malformed file, and still the answer is 2 and not the 1
  // of a failed input: the missing folder is refused before that input's fault counts.
  const Case kCases[] = {
      {"no input", "-o " + shellQuoted(_dir.file("x.png")), "FILE is required"},
      {"no output", shellQuoted(_frame), "--output is required"},
      {"several inputs, no folder",
       shellQuoted(_frame) + " " + shellQuoted(_bad) + " -o " + shellQuoted(_dir.file("nowhere")),
       "with several inputs -o names a folder; '" + _dir.file("nowhere") + "' is none (write '" + _dir.file("nowhere") +
           "/' to have it made)"},
      {"two inputs, one picture name",
       shellQuoted(_frame) + " " + shellQuoted(other + "/frame.wkt") + " -o " + shellQuoted(_dir.path()),
       "would both be written"},
      {"a JPEG name", shellQuoted(_frame) + " -o " + shellQuoted(_dir.file("frame.jpg")),
       "'" + _dir.file("frame.jpg") + "' does not end in .png: section pictures are written as PNG"},
      {"no extension", shellQuoted(_frame) + " -o " + shellQuoted(_dir.file("frame")),
       "does not end in .png: section pictures are written as PNG (for a folder, write '" + _dir.file("frame") +
           "/', which is made when missing)"},
  };
  for (const Case& c : kCases) {
    const plm_test::CommandResult result = section(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.name;
    EXPECT_NE(result.err.find(c.errorPart), std::string::npos) << c.name << ": " << result.err;
  }
  // These are names the refused command lines would have written to. They have to be checked
  // before the last run, because on a file system that ignores case FRAME.PNG is the same file as
  // frame.png.
  EXPECT_FALSE(exists(_dir.file("frame.png")));
  EXPECT_FALSE(exists(_dir.file("frame.jpg")));
  EXPECT_FALSE(exists(_dir.file("frame")));
  // The ending is accepted in capitals too.
  EXPECT_EQ(section(shellQuoted(_frame) + " -o " + shellQuoted(_dir.file("FRAME.PNG"))).exitCode, 0);
}

TEST_F(SectionCommand, OneInputIntoAFolder) {
  const std::string out = _dir.file("pictures");
  std::filesystem::create_directory(out);
  // Without a final slash the argument counts as a folder because it exists already; the picture
  // takes the name of the input, with .png in place of its extension.
  const plm_test::CommandResult result = section(shellQuoted(_frame) + " -o " + shellQuoted(out));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_TRUE(readPicture(out + "/frame.png").ok);
}

// "-o out/" for a folder that is not there yet makes it, parents and all.
TEST_F(SectionCommand, AFolderNamedWithAFinalSlashIsMade) {
  const std::string out = _dir.file("new/pictures/");
  // The first round finds neither new nor pictures and has to make both; the second finds them in
  // place and passes two inputs. As one of those is malformed, the exit code is not compared here.
  for (const std::string& inputs : {shellQuoted(_frame), shellQuoted(_frame) + " " + shellQuoted(_bad)}) {
    const plm_test::CommandResult result = section(inputs + " -o " + shellQuoted(out));
    EXPECT_TRUE(readPicture(out + "frame.png").ok) << result.err;
  }
  // An empty ordinary file where a parent folder is needed, so that making the folder below it
  // fails whatever the permissions are.
  writeFile(_dir.file("file"), "");
  const plm_test::CommandResult blocked = section(shellQuoted(_frame) + " -o " + shellQuoted(_dir.file("file/sub/")));
  EXPECT_EQ(blocked.exitCode, 1);
  // Position 0 means the message starts with this text. The reason after the colon is left open.
  EXPECT_EQ(blocked.err.find("plmimage: cannot make the folder '" + _dir.file("file/sub/") + "': "), 0u) << blocked.err;
}

namespace {

// Unlike readPicture this keeps every pixel in its place, row after row. It steps four bytes a
// pixel, so it must not be used on pictures written with --rgb. An empty result means the picture
// could not be loaded.
std::vector<unsigned int> wordsOf(const std::string& path) {
  std::vector<unsigned int> words;
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0);
  if (!image) return words;
  int width = 0, height = 0;
  image->GetSize(width, height);
  const unsigned char* p = image->GetPixels();
  for (int i = 0; i < width * height; ++i, p += 4) words.push_back(p[0] | (p[1] << 8) | (p[2] << 16) | (p[3] << 24));
  image->Release();
  return words;
}

// Assumes the fixed width of 200 and does not check the row, so the words must hold a full picture
// of 40000 pixels.
int blackInRow(const std::vector<unsigned int>& words, int row) {
  return static_cast<int>(std::count(words.begin() + row * 200, words.begin() + (row + 1) * 200, kBlack));
}

// Runs the signature command on a picture and takes the numbers after the first tab of its output.
// A failed run or a line without a tab gives an empty list, which the caller has to check for.
std::vector<double> signatureOf(const std::string& path) {
  const plm_test::CommandResult result =
      plm_test::RunCommand(std::string(PLM_CLI_PATH) + " signature " + shellQuoted(path));
  std::vector<double> values;
  const size_t tab = result.out.find('\t');
  if (result.exitCode != 0 || tab == std::string::npos) return values;
  std::istringstream numbers(result.out.substr(tab + 1));
  // Ends at the first thing that is not a number or at the end of the text, so the number of
  // values need not be known here.
  for (double value; numbers >> value;) values.push_back(value);
  return values;
}

}  // namespace

// WKT and GeoJSON mean y to grow upwards: a triangle standing on its base
// shows its apex at the top. --y-down writes the library's raster, the same
// picture upside down, and the signature does not care which.
TEST_F(SectionCommand, PicturesShowYUpwardsUnlessAskedOtherwise) {
  // The triangle turned by half is its own upside-down image, but the l-shape, with arms of 10 and
  // 12, and the plate with its two unequal holes cannot be turned onto theirs. These two show that
  // the signature really holds for a mirror image and not only for a turn.
  const char* kSections[][2] = {
      {"triangle", "POLYGON ((0 0, 10 0, 5 10, 0 0))"},
      {"l-shape", "POLYGON ((0 0, 10 0, 10 3, 3 3, 3 12, 0 12, 0 0))"},
      {"plate", "POLYGON ((0 0, 12 0, 12 8, 0 8, 0 0), (1 1, 4 1, 4 4, 1 4, 1 1), (9 6, 11 6, 11 7, 9 7, 9 6))"},
  };
  // What a turn of the same section moves the signature by (the descriptor
  // tests' bound): a mirror image must stay within it.
  constexpr double kTurnedDistance = 0.03;
  for (const auto& named : kSections) {
    const std::string input = _dir.file(std::string(named[0]) + ".wkt");
    writeFile(input, named[1]);
    const std::string up = _dir.file(std::string(named[0]) + "-up.png");
    const std::string down = _dir.file(std::string(named[0]) + "-down.png");
    ASSERT_EQ(section(shellQuoted(input) + " -o " + shellQuoted(up)).exitCode, 0) << named[0];
    ASSERT_EQ(section("--y-down " + shellQuoted(input) + " -o " + shellQuoted(down)).exitCode, 0) << named[0];
    const std::vector<unsigned int> upWords = wordsOf(up);
    const std::vector<unsigned int> downWords = wordsOf(down);
    // Both sizes have to be certain before the rows are compared, as the iterators below are moved
    // by fixed amounts.
    ASSERT_EQ(upWords.size(), 40000u) << named[0];
    ASSERT_EQ(downWords.size(), 40000u) << named[0];
    for (int row = 0; row < 200; ++row)
      ASSERT_TRUE(std::equal(upWords.begin() + row * 200, upWords.begin() + (row + 1) * 200,
                             downWords.begin() + (199 - row) * 200))
          << named[0] << ": row " << row << " is row " << 199 - row << " of --y-down";

    const std::vector<double> upSignature = signatureOf(up);
    const std::vector<double> downSignature = signatureOf(down);
    ASSERT_FALSE(upSignature.empty()) << named[0];
    ASSERT_EQ(upSignature.size(), downSignature.size()) << named[0];
    // The distance is relative: the sum of the absolute differences divided by the sum of the
    // absolute values of the upright picture's signature. A signature of nothing but zeros would
    // give 0 / 0, which is not less than the bound and so fails.
    double difference = 0.0, size = 0.0;
    for (size_t i = 0; i < upSignature.size(); ++i) {
      difference += std::fabs(upSignature[i] - downSignature[i]);
      size += std::fabs(upSignature[i]);
    }
    EXPECT_LT(difference / size, kTurnedDistance) << named[0];
  }
  const std::vector<unsigned int> triangle = wordsOf(_dir.file("triangle-up.png"));
  // Row 30 lies near the top of the picture and row 170 near the bottom. A triangle on its base is
  // narrow in the first and wide in the second; upside down the comparison would turn round.
  EXPECT_LT(blackInRow(triangle, 30), blackInRow(triangle, 170)) << "the apex is at the top";
}

// A box whose extent overflows double is still framed: the picture shows
// the section, not a blank raster.
TEST_F(SectionCommand, CoordinatesNearTheLimitsOfDoubleAreFramed) {
  const std::string input = _dir.file("huge.wkt");
  // Each coordinate is finite, so the reader accepts it, but the width is 3.4e308 and a double
  // ends near 1.8e308. Subtracting the least x from the greatest therefore gives infinity.
  writeFile(input, "POLYGON ((-1.7e308 -1e308, 1.7e308 -1e308, 1.7e308 1e308, -1.7e308 1e308, -1.7e308 -1e308))");
  const std::string picture = _dir.file("huge.png");
  const plm_test::CommandResult result = section(shellQuoted(input) + " -o " + shellQuoted(picture));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const Picture huge = readPicture(picture);
  // 161 columns and round(160 * 2 / 3.4) + 1 = 95 rows of material.
  EXPECT_EQ(huge.black, 161 * 95);
  EXPECT_EQ(huge.white, 40000 - 161 * 95);
}

// A plate with a round bore and a D-shaped one: the fit answers for every
// ring and names itself; the library's rule answers too, when asked.
TEST_F(SectionCommand, CircleRulesTolerancesAndHoles) {
  // Writes a regular polygon as a WKT ring that closes on its first point. The direction is
  // selectable so that a hole can run against the outline around it.
  auto ring = [](int count, double cx, double cy, double radius, bool clockwise) {
    std::string text;
    for (int i = 0; i <= count; ++i) {
      const double angle = 2 * 3.14159265358979323846 * (i % count) / count * (clockwise ? -1 : 1);
      text += std::string(i ? ", " : "") + std::to_string(cx + radius * std::cos(angle)) + " " +
              std::to_string(cy + radius * std::sin(angle));
    }
    return "(" + text + ")";
  };
  const std::string plate = _dir.file("plate.wkt");
  // The round bore has 32 corners, and its sides stay within 0.5 % of the radius, so the fit takes
  // it for a circle. The second bore has one long straight side from 33 13 to 33 7, which no
  // circle follows.
  writeFile(plate, "POLYGON ((0 0, 40 0, 40 20, 0 20, 0 0), " + ring(32, 10, 10, 4, true) +
                       ", (33 7, 34.6 6.6, 36 8, 36 12, 34.6 13.4, 33 13, 33 7))\n");
  const std::string picture = _dir.file("plate.png");
  const plm_test::CommandResult holes = section("--holes " + shellQuoted(plate) + " -o " + shellQuoted(picture));
  EXPECT_EQ(holes.exitCode, 0) << holes.err;
  // Faces and rings are numbered from 1, and ring 1 is the outline. The first line still judges
  // the section as a whole, so a round hole does not make the plate a circle.
  EXPECT_EQ(holes.out, plate + " -> " + picture +
                           ": not a circle [fit 3%]\n"
                           "  face 1 ring 1 (outline): not a circle\n"
                           "  face 1 ring 2 (hole): circle, centre (10, 10), radius 4, diameter 8\n"
                           "  face 1 ring 3 (hole): not a circle\n");

  const std::string octagon = _dir.file("octagon.wkt");
  writeFile(octagon, "POLYGON (" + ring(8, 0, 0, 10, false) + ")\n");
  const std::string octagonPicture = _dir.file("octagon.png");
  // Each call overwrites the same picture, since only the report matters here. The report is an
  // array even for a single input, hence the at(0).
  auto answer = [&](const std::string& options) {
    const plm_test::CommandResult result =
        section(options + " --json " + shellQuoted(octagon) + " -o " + shellQuoted(octagonPicture));
    EXPECT_EQ(result.exitCode, 0) << options << ": " << result.err;
    return nlohmann::json::parse(result.out).at(0);
  };
  const nlohmann::json byDefault = answer("");
  // The sides of an octagon reach 1 - cos(pi / 8), about 7.6 %, inside the circle through its
  // corners: too far for the default of 3 %, but within the 8 % tried next.
  EXPECT_EQ(byDefault["circle"], false);
  EXPECT_EQ(byDefault["circle_rule"], "fit");
  EXPECT_EQ(byDefault["circle_tolerance"], 3.0);
  // The list of rings is there only when --holes asks for it, as in the third call.
  EXPECT_FALSE(byDefault.contains("rings"));
  const nlohmann::json loose = answer("--circle-tolerance 8");  // midpoints 7.6 % inside
  EXPECT_EQ(loose["circle"], true);
  // The corners were written with six decimals, so the radius can only be expected to be near 10.
  EXPECT_NEAR(loose["radius"].get<double>(), 10, 1e-5);
  EXPECT_EQ(loose["circle_tolerance"], 8.0);
  const nlohmann::json letter = answer("--circle-rule letter --holes");
  EXPECT_EQ(letter["circle"], false);  // fewer than 21 vertices
  EXPECT_EQ(letter["circle_rule"], "letter");
  // The tolerance belongs to the fit; under the other rule the member stays in the report but is
  // null.
  EXPECT_TRUE(letter["circle_tolerance"].is_null());
  ASSERT_EQ(letter["rings"].size(), 1u);
  EXPECT_EQ(letter["rings"][0]["hole"], false);
  EXPECT_TRUE(letter["rings"][0]["diameter"].is_null());

  // Besides an unknown rule and text that is no number, values outside the range are refused at
  // both ends, and so is nan, which many number parsers would accept.
  for (const char* bad : {"--circle-rule exact", "--circle-tolerance -1", "--circle-tolerance 0",
                          "--circle-tolerance 101", "--circle-tolerance nan", "--circle-tolerance x"}) {
    const plm_test::CommandResult refused =
        section(std::string(bad) + " " + shellQuoted(octagon) + " -o " + shellQuoted(octagonPicture));
    EXPECT_EQ(refused.exitCode, 2) << bad;
  }
}

// The limit is in vertices; refusals name the figure and the option.
TEST_F(SectionCommand, VertexLimitRefusesNamingTheOption) {
  const std::string picture = _dir.file("frame.png");
  const plm_test::CommandResult within =
      section("--max-vertices 8 " + shellQuoted(_frame) + " -o " + shellQuoted(picture));
  EXPECT_EQ(within.exitCode, 0) << within.err;
  const plm_test::CommandResult over =
      section("--max-vertices 7 " + shellQuoted(_frame) + " -o " + shellQuoted(picture));
  EXPECT_EQ(over.exitCode, 1);
  EXPECT_EQ(over.err,
            "plmimage: " + _frame + ": 8 vertices, more than the limit of 7 vertices (--max-vertices sets it)\n");

  // A GeoJSON text of small values is refused before its document is built.
  std::string values = "{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[0,1]]],\"properties\":{\"v\":[";
  // The polygon has just three vertices and would pass the limit. It is the list in its
  // properties, over a million zeros, that exceeds the 3 * 4 = 12 values such a limit allows.
  for (int i = 0; i < (1 << 20) + 100; ++i) values += "0,";
  values += "0]}}";
  const std::string many = _dir.file("many.json");
  writeFile(many, values);
  const plm_test::CommandResult refused =
      section("--max-vertices 3 " + shellQuoted(many) + " -o " + shellQuoted(picture));
  EXPECT_EQ(refused.exitCode, 1);
  // The search begins after the number of values, so the exact figure is not fixed by the test.
  EXPECT_NE(
      refused.err.find("JSON values (4 a vertex allowed), more than the limit of 3 vertices (--max-vertices sets it)"),
      std::string::npos)
      << refused.err;
  EXPECT_EQ(section(shellQuoted(many) + " -o " + shellQuoted(picture)).exitCode, 0) << "within the default";

  // Bytes follow the vertices: 64 a vertex, never below 16 MiB.
  const std::string large = _dir.file("large.wkt");
  // Spaces after the section are accepted, so the file grows past 16 MiB while its content stays
  // at 8 vertices. Only the size in bytes can be the reason for a refusal.
  writeFile(large, std::string(kRectangleWithHole) + std::string((16 << 20) + 10, ' '));
  const plm_test::CommandResult tooLarge =
      section(shellQuoted(large) + " -o " + shellQuoted(picture) + " --max-vertices 1000");
  EXPECT_EQ(tooLarge.exitCode, 1);
  EXPECT_NE(tooLarge.err.find("file too large"), std::string::npos) << tooLarge.err;
  EXPECT_NE(tooLarge.err.find("(--max-vertices sets it: 64 bytes a vertex)"), std::string::npos) << tooLarge.err;
  EXPECT_EQ(section(shellQuoted(large) + " -o " + shellQuoted(picture) + " --max-vertices 300000").exitCode, 0);
}
