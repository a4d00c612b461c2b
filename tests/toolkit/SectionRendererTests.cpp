// The section renderer: a section's file, its text and its faces come out as
// the same picture by every path; the circle rules, the vertex limit and the
// output names answer as the command and Python rely on.
#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PLMImageProfile.h"
#include "SectionCircles.h"
#include "SectionDrawing.h"
#include "SectionInput.h"
#include "SectionOutput.h"
#include "SectionRenderer.h"
#include "TestSupport.h"
#include "VyxPixelImage.h"
#include "VyxPolyPolygon2D.h"

namespace {

using plm_toolkit::CircleRuleChoice;
using plm_toolkit::SectionFace;
using plm_toolkit::SectionLimits;
using plm_toolkit::SectionRenderer;
using plm_toolkit::SectionRenderOptions;
using plm_toolkit::SectionRing;

// Builds small sections in memory, runs them through the toolkit and compares the answers with
// fixed values or with each other. One plate exists as WKT, as GeoJSON and as faces, so that
// pictures from different entry points can be compared byte for byte. Regular polygons stand in
// for circles because their distance from a true circle follows from the number of sides. Tables
// of cases cover the rules, limits and names, with the case named in each failure. The tests share
// constants and helpers but no state, and those that write files do so in a temporary folder of
// their own.
constexpr double kPi = 3.14159265358979323846;

// A plate, wider than high, with a square hole off its centre: any flip or
// lost hole shows in the picture.
const char kPlateWkt[] = "POLYGON ((0 0, 30 0, 30 12, 0 12, 0 0), (4 3, 4 8, 9 8, 9 3, 4 3))";
// Must describe the same plate as the WKT text and plateFaces(): a change to one needs the same
// change in the other two, or the byte comparison fails.
const char kPlateGeoJson[] =
    R"({"type": "Feature", "properties": {"part": "plate"}, "geometry": {"type": "Polygon",
        "coordinates": [[[0, 0], [30, 0], [30, 12], [0, 12], [0, 0]], [[4, 3], [4, 8], [9, 8], [9, 3], [4, 3]]]}})";

// The rings are left open here, while both texts repeat the first point at the end. Equal pictures
// therefore also show that the closing point makes no difference to the drawing.
std::vector<SectionFace> plateFaces() {
  return {SectionFace{{{{0, 0}, {30, 0}, {30, 12}, {0, 12}}, {{4, 3}, {4, 8}, {9, 8}, {9, 3}}}}};
}

// Puts vertex i at the angle 2 * pi * i / sides from the x axis and leaves the ring open. With 12
// sides and radius 5 around the origin, vertex 0 is (5, 0) and vertex 3 is (0, 5); clockwise
// negates the angle, so vertex 3 becomes (0, -5). The radius is that of the vertices, and the
// edges run inside it.
SectionRing polygonRing(int sides, double centreX, double centreY, double radius, bool clockwise = false) {
  SectionRing ring;
  for (int i = 0; i < sides; ++i) {
    const double angle = (clockwise ? -2.0 : 2.0) * kPi * i / sides;
    ring.push_back({centreX + radius * std::cos(angle), centreY + radius * std::sin(angle)});
  }
  return ring;
}

// The temporary stream is closed at the end of the statement, so the whole text is in the file
// before the caller reads it. Binary mode keeps the byte count exact, which the size limit test
// needs.
void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

// Gives the pixels without going through a PNG file, four bytes each. The buffer is sized after
// drawing, from the width and height the profile has by then.
std::vector<std::uint8_t> rgbaOf(const std::vector<SectionFace>& faces, bool yDown) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  plm_toolkit::drawFaces(faces, yDown, profile, polygon);
  std::vector<std::uint8_t> bytes(static_cast<size_t>(profile._Width) * profile._Height * 4);
  plm_toolkit::copyRgbaPixels(profile, bytes.data());
  return bytes;
}

TEST(SectionRenderer, FileTextFacesAndUploadsGiveTheSamePicture) {
  plm_test::TempDir dir;
  writeText(dir.file("plate.wkt"), kPlateWkt);
  SectionRenderer renderer{SectionRenderOptions()};
  ASSERT_TRUE(renderer.renderFile(dir.file("plate.wkt"), dir.file("file.png")).ok());
  ASSERT_TRUE(renderer.renderText(kPlateGeoJson, "upload", dir.file("geojson.png")).ok());
  ASSERT_TRUE(renderer.renderFaces(plateFaces(), "faces", dir.file("faces.png")).ok());
  ASSERT_TRUE(plm_toolkit::saveSection(plateFaces(), dir.file("saved.png"), false, false).ok());
  // What the server draws from an uploaded text.
  PLMImageProfile uploaded;
  VyxPolyPolygon2D polygon;
  ASSERT_TRUE(plm_toolkit::drawSection(kPlateWkt, false, uploaded, polygon).ok());
  ASSERT_TRUE(plm_toolkit::savePicture(uploaded, dir.file("upload.png"), false).ok());

  const std::string picture = plm_test::ReadFile(dir.file("file.png"));
  // A PNG file starts with one non-text byte and then these three letters, hence offset 1. Without
  // this check, files that are equally wrong would pass the comparison below.
  ASSERT_EQ(picture.compare(1, 3, "PNG"), 0);
  for (const char* other : {"geojson.png", "faces.png", "saved.png", "upload.png"})
    EXPECT_EQ(plm_test::ReadFile(dir.file(other)), picture) << other;

  // The renderer starts each section afresh: a smaller section drawn in
  // between leaves nothing behind.
  ASSERT_TRUE(renderer.renderText("POLYGON ((0 0, 1 0, 0 1))", "triangle", dir.file("triangle.png")).ok());
  // Uses the same renderer object as the first pictures, since a new one could not show anything
  // left over from the triangle.
  ASSERT_TRUE(renderer.renderFaces(plateFaces(), "faces", dir.file("again.png")).ok());
  EXPECT_EQ(plm_test::ReadFile(dir.file("again.png")), picture);
}

TEST(SectionRenderer, PicturesAreNorthUpUnlessTheRasterIsAsked) {
  const std::vector<std::uint8_t> up = rgbaOf(plateFaces(), false);
  const std::vector<std::uint8_t> raster = rgbaOf(plateFaces(), true);
  // Bytes in one row: 200 pixels of 4 bytes, 800 in all, so the whole picture is 160000 bytes.
  const size_t row = 200 * 4;
  ASSERT_EQ(up.size(), 200 * row);
  // The hole spans 3 to 8 in a height of 12, so its middle is 5.5 and not 6. The two pictures must
  // differ, otherwise the mirror check below would also pass for a blank or symmetric picture.
  ASSERT_NE(up, raster);
  // Row r of one picture is row 199 - r of the other: row 0 is compared with row 199, row 1 with
  // row 198.
  for (size_t r = 0; r < 200; ++r)
    ASSERT_TRUE(std::equal(up.begin() + r * row, up.begin() + (r + 1) * row, raster.begin() + (199 - r) * row))
        << "row " << r;

  // RGB pictures hold the same pixels without alpha.
  plm_test::TempDir dir;
  ASSERT_TRUE(plm_toolkit::saveSection(plateFaces(), dir.file("rgb.png"), false, true).ok());
  VyxString why;
  VyxPixelImagePtr image(VyxPixelImage::CreateFromFile(VyxString(dir.file("rgb.png").c_str()), VyxReadOnly, 0, &why));
  ASSERT_TRUE(image) << why.ConvertToChar();
  // The loop below steps through the image three bytes at a time, so another depth must end the
  // test before any pixel is read.
  ASSERT_EQ(image->GetBitsPerPixel(), 24);
  const unsigned char* pixels = image->GetPixels();
  // The index i * 3 assumes rows without padding. A row of 200 pixels is 600 bytes, a multiple of
  // 4, so rounding rows up to 4 bytes would add nothing either.
  for (size_t i = 0; i < 200 * 200; ++i)
    ASSERT_TRUE(std::equal(up.begin() + i * 4, up.begin() + i * 4 + 3, pixels + i * 3)) << "pixel " << i;
}

TEST(SectionCircles, RulesAnswerForOutlinesAndRings) {
  const CircleRuleChoice fit;
  CircleRuleChoice wide;
  wide.tolerancePercent = 3.5;
  CircleRuleChoice letter;
  letter.letter = true;
  // The edge midpoints of 64 sides lie about 0.12 % inside the circle (1 - cos(180/64 degrees)),
  // far within the tolerance. The centre is off the origin so that a fit that ignores the centre
  // would fail.
  const SectionRing round = polygonRing(64, 30, -10, 20);
  // Twelve sides: the edge midpoints lie 3.4 % inside the circle.
  const SectionRing dodecagon = polygonRing(12, 0, 0, 5);
  // The edge midpoints of a square lie about 29 % inside the circle through its corners, although
  // all four corners are exactly on it. Looking at the vertices alone would call it a circle.
  const SectionRing square = {{0, 0}, {10, 0}, {10, 10}, {0, 10}};
  struct Case {
    const char* name;
    SectionRing ring;
    CircleRuleChoice rule;
    bool circle;
    double radius;
  };
  const Case kCases[] = {
      {"64 sides by the fit", round, fit, true, 20},
      {"64 sides by the letter", round, letter, true, 20},
      {"12 sides within 3 %", dodecagon, fit, false, 0},
      {"12 sides within 3.5 %", dodecagon, wide, true, 5},
      {"12 sides by the letter (fewer than 21 vertices)", dodecagon, letter, false, 0},
      {"a square", square, fit, false, 0},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const plm_toolkit::CircleAnswer answer = plm_toolkit::outlineCircle({SectionFace{{c.ring}}}, c.rule);
    EXPECT_EQ(answer.circle, c.circle);
    if (c.circle) {
      // The allowed error grows with the radius: 2e-5 for radius 20, 5e-6 for radius 5.
      EXPECT_NEAR(answer.radius, c.radius, 1e-6 * c.radius);
    }
    // A ring that repeats its first point at the end is the same ring.
    SectionRing closed = c.ring;
    closed.push_back(c.ring.front());
    const plm_toolkit::CircleAnswer again = plm_toolkit::ringCircle(closed, c.rule);
    EXPECT_EQ(again.circle, answer.circle);
    // Compared exactly and not within a tolerance, for refused rings too: the repeated point must
    // have no influence on the result at all.
    EXPECT_EQ(again.radius, answer.radius);
  }
  EXPECT_FALSE(plm_toolkit::outlineCircle({}, fit).circle);

  // A plate with a round bore: only the hole is a circle, numbered as the
  // command prints it.
  const std::vector<SectionFace> plate = {SectionFace{{square, polygonRing(24, 5, 5, 2, true)}}, SectionFace{{round}}};
  const std::vector<plm_toolkit::RingCircle> rings = plm_toolkit::ringCircles(plate, fit);
  ASSERT_EQ(rings.size(), 3u);
  EXPECT_EQ((std::vector<bool>{rings[0].answer.circle, rings[1].answer.circle, rings[2].answer.circle}),
            (std::vector<bool>{false, true, true}));
  // Faces are numbered from 1, and both rings of the first face carry its number.
  EXPECT_EQ((std::vector<size_t>{rings[0].face, rings[1].face, rings[2].face}), (std::vector<size_t>{1, 1, 2}));
  EXPECT_EQ((std::vector<bool>{rings[0].hole(), rings[1].hole(), rings[2].hole()}),
            (std::vector<bool>{false, true, false}));
  EXPECT_NEAR(rings[1].answer.centreX, 5, 1e-9);
  EXPECT_NEAR(2 * rings[1].answer.radius, 4, 1e-9);

  // The renderer answers for the outline, and for every ring when asked.
  plm_test::TempDir dir;
  SectionRenderOptions options;
  // Built before everyRing is set. The empty list of rings expected below holds only if the
  // renderer keeps its own copy of the options.
  SectionRenderer outlineOnly(options);
  options.everyRing = true;
  SectionRenderer everyRing(options);
  const auto outline = outlineOnly.renderFaces(plate, "plate", dir.file("a.png"));
  const auto all = everyRing.renderFaces(plate, "plate", dir.file("b.png"));
  ASSERT_TRUE(outline.ok() && all.ok());
  EXPECT_FALSE(outline.value().outline.circle);
  EXPECT_TRUE(outline.value().rings.empty());
  EXPECT_EQ(all.value().rings.size(), 3u);
}

TEST(SectionCircles, RuleNamesAndTolerances) {
  struct Case {
    const char* name;
    double percent;
    const char* error;  // null when taken
  };
  const Case kCases[] = {
      {"fit", 3, nullptr},
      {"letter", 3, nullptr},
      {"fit", 100, nullptr},
      {"fit", 1e-9, nullptr},
      {"exact", 3, "the circle rule is 'fit' or 'letter', not 'exact'"},
      {"Fit", 3, "the circle rule is 'fit' or 'letter', not 'Fit'"},
      {"fit", 0, "the tolerance is a percentage above 0 and at most 100"},
      {"fit", -1, "the tolerance is a percentage above 0 and at most 100"},
      {"fit", 100.5, "the tolerance is a percentage above 0 and at most 100"},
      {"fit", std::nan(""), "the tolerance is a percentage above 0 and at most 100"},
      {"fit", HUGE_VAL, "the tolerance is a percentage above 0 and at most 100"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.percent));
    const plm_toolkit::Outcome<CircleRuleChoice> rule = plm_toolkit::circleRuleNamed(c.name, c.percent);
    // Tells from the expected message which argument is refused, so that the tolerance can also be
    // checked alone. For "exact" with 3 the name is refused, yet 3 must still count as a
    // tolerance.
    const bool toleranceRefused = c.error && std::string(c.error).find("tolerance") != std::string::npos;
    EXPECT_EQ(plm_toolkit::isCircleTolerance(c.percent), !toleranceRefused);
    if (c.error) {
      EXPECT_FALSE(rule.ok());
      EXPECT_EQ(rule.error(), c.error);
      // A refused rule has no value to look at, so the checks below are skipped.
      continue;
    }
    ASSERT_TRUE(rule.ok()) << rule.error();
    EXPECT_EQ(rule.value().name(), std::string(c.name));
    EXPECT_EQ(rule.value().tolerancePercent, c.percent);
  }
}

TEST(SectionInput, TheLimitRefusesWithTheSettingNamed) {
  SectionLimits command;
  command.maxVertices = 4;
  command.setting = "--max-vertices";
  SectionLimits quiet;
  quiet.maxVertices = 4;
  // Braces around commas are not valid JSON. The expected answer is the limit and not a syntax
  // error, so the values have to be estimated before the text is parsed.
  const std::string manyValues = "{" + std::string(1100000, ',') + "}";
  struct Case {
    const char* name;
    std::string text;
    const SectionLimits* limits;
    std::string error;  // empty when read
  };
  // The closing point is not counted: five points ending in 0 0 again are four vertices, while
  // ending in 0 2 makes them five. In the last case the text is 19 characters long, and column 20
  // is the place just after its end, counted from 1.
  const Case kCases[] = {
      {"four vertices", "POLYGON ((0 0, 1 0, 1 1, 0 1, 0 0))", &command, ""},
      {"five vertices", "POLYGON ((0 0, 1 0, 1 1, 0 1, 0 2))", &command,
       "s.wkt: 5 vertices, more than the limit of 4 vertices (--max-vertices sets it)"},
      {"five vertices, no setting to name", "POLYGON ((0 0, 1 0, 1 1, 0 1, 0 2))", &quiet,
       "s.wkt: 5 vertices, more than the limit of 4 vertices"},
      {"too many JSON values to parse", manyValues, &command,
       "s.wkt: up to 1100002 JSON values (4 a vertex allowed), more than the limit of 4 vertices (--max-vertices "
       "sets it)"},
      {"no section", "POLYGON (( 0 0, 1 1", &command, "s.wkt:1:20: expected ',' or ')'"},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const auto read = plm_toolkit::readSectionWithin(c.text, "s.wkt", *c.limits);
    EXPECT_EQ(read.ok(), c.error.empty());
    if (!read.ok()) {
      EXPECT_EQ(read.error(), c.error);
    }
  }

  // The byte limit that goes with the vertex limit, for files and for
  // whatever else the caller reads.
  const unsigned long long bytes = command.maxTextBytes();
  // Four vertices at 64 bytes would allow 256 bytes; the fixed minimum applies instead, so a small
  // vertex limit still leaves room for ordinary text.
  EXPECT_EQ(bytes, plm_toolkit::kMinSectionTextBytes);
  EXPECT_TRUE(plm_toolkit::checkSectionTextSize(bytes, command).ok());
  EXPECT_EQ(
      plm_toolkit::checkSectionTextSize(bytes + 1, command).error(),
      "file too large: more than " + std::to_string(bytes) + " bytes (--max-vertices sets it: 64 bytes a vertex)");
  EXPECT_EQ(plm_toolkit::checkSectionTextSize(bytes + 1, quiet).error(),
            "file too large: more than " + std::to_string(bytes) + " bytes");
  plm_test::TempDir dir;
  // Holds one byte more than allowed, and nothing but spaces, so the expected message must come
  // from the size and not from reading the content.
  writeText(dir.file("large.wkt"), std::string(bytes + 1, ' '));
  SectionRenderOptions options;
  options.limits = command;
  SectionRenderer renderer(options);
  const auto large = renderer.renderFile(dir.file("large.wkt"), dir.file("large.png"));
  ASSERT_FALSE(large.ok());
  // Searching backwards from position 0 can match only at the start, which makes this a test for
  // the prefix.
  EXPECT_EQ(large.error().rfind(dir.file("large.wkt") + ": file too large", 0), 0u) << large.error();
  EXPECT_NE(large.error().find("(--max-vertices sets it: 64 bytes a vertex)"), std::string::npos) << large.error();
  const auto missing = renderer.renderFile(dir.file("missing.wkt"), dir.file("missing.png"));
  ASSERT_FALSE(missing.ok());
  EXPECT_EQ(missing.error().rfind(dir.file("missing.wkt") + ": cannot open", 0), 0u) << missing.error();
  EXPECT_FALSE(std::filesystem::exists(dir.file("large.png")) || std::filesystem::exists(dir.file("missing.png")));
}

// A name that is what is written into takes the picture whatever it says;
// any other must say PNG.
TEST(SectionOutput, PictureNamesAreDecidedByWhatThePathIs) {
  plm_test::TempDir dir;
  // A blocking open of a pipe waits for its other end, and nobody opens that here. Deciding the
  // name by such an open would hang the test.
  ASSERT_EQ(mkfifo(dir.file("pipe").c_str(), 0600), 0);
  writeText(dir.file("notes"), "an existing file");
  std::filesystem::create_directory(dir.file("folder"));
  // The link's own name does not say PNG, so it is accepted only when the link is followed to the
  // device.
  std::filesystem::create_symlink("/dev/null", dir.file("link to null"));
  struct Case {
    std::string path;
    bool allowed;
  };
  const Case kCases[] = {
      {"beam.png", true},
      {"BEAM.PNG", true},
      {"beam.jpg", false},
      {"beam", false},
      {"", false},
      {"/dev/null", true},
      {"/dev/stdout", true},
      {"/proc/self/fd/2", true},
      {"/dev/plm-no-such-device", false},
      {"/proc/plm-no-such-entry", false},
      {dir.file("pipe"), true},
      {dir.file("link to null"), true},
      {dir.file("notes"), false},
      {dir.file("folder"), false},
  };
  for (const Case& c : kCases) EXPECT_EQ(plm_toolkit::isPictureName(c.path), c.allowed) << "'" << c.path << "'";
}

TEST(SectionOutput, AFailedSaveNamesItsCauseAndLeavesNothing) {
  plm_test::TempDir dir;
  // The folder is never created, so the save has to fail.
  const std::string output = dir.file("no such folder/plate.png");
  const plm_toolkit::PictureWrite written = plm_toolkit::saveSection(plateFaces(), output, false, false);
  EXPECT_FALSE(written.ok());
  EXPECT_EQ(written.status, VyxWriteNoFolder);
  EXPECT_EQ(written.error(output), "cannot write '" + output + "': the folder does not exist");
  SectionRenderer renderer{SectionRenderOptions()};
  const auto rendered = renderer.renderText(kPlateWkt, "plate.wkt", output);
  ASSERT_FALSE(rendered.ok());
  // The renderer puts the name of the source before the message that the save gives on its own.
  EXPECT_EQ(rendered.error(), "plate.wkt: cannot write '" + output + "': the folder does not exist");
  // Neither a partial picture nor the missing folder may have been created.
  EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

}  // namespace
