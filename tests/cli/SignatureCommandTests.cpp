// `plmimage signature` and `plmimage similar` end to end, on section images
// the library writes.
#include <algorithm>
#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../signature/SignatureFixtures.h"
#include "PLMImageProfile.h"
#include "SearchDescriptor.h"
#include "ShapeDistance.h"
#include "TestSupport.h"

namespace {

// Runs the command-line tool through a shell and holds its exit code, output and error text
// against values the tests get by calling the library directly. Before each test the fixture fills
// a temporary folder with section images, an RGB image and a text file; the tests then build a
// command from those paths and compare what comes back. Expected signatures and distances are
// computed from the same files the command reads, so few numbers are written out here. Paths and
// labels are put in single quotes for the shell, so they must not contain a single quote
// themselves.
std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

// The arguments reach the shell as they stand, so a caller quotes each path or label itself and
// leaves options bare.
plm_test::CommandResult plmimage(const std::string& arguments) {
  return plm_test::RunCommand(std::string(PLM_CLI_PATH) + " " + arguments);
}

// The library's signature text for a file, "" when it gives none.
std::string librarySignature(const std::string& path) {
  PLMImageProfile profile;
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;
  profile.drop2DSignatureKRV(VyxUnicodeString(path.c_str()), "", "", labels, signatures);
  return signatures.Size() == 1 ? signatures[0].ConvertToChar() : "";
}

// EXPECT_TRUE rather than ASSERT_TRUE, because a fatal assertion can't be used in a function that
// returns a value. After a failure the caller still gets a descriptor and goes on comparing, with
// the failure already recorded.
plm_shapesearch::SearchDescriptor searchDescriptorOf(const std::string& path) {
  plm_shapesearch::SearchDescriptor descriptor;
  std::string reason;
  EXPECT_TRUE(plm_shapesearch::describeSectionFile(path, descriptor, reason)) << path << ": " << reason;
  return descriptor;
}

// Reads numbers separated by white space and stops at the first token that is not one: "1 2 x 3"
// gives 1 and 2.
std::vector<double> numbersOf(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream stream(text);
  double value;
  while (stream >> value) numbers.push_back(value);
  return numbers;
}

// A final newline adds no empty line: "a\nb\n" gives two lines, and empty text gives none. The
// counts checked in the tests rely on this.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  std::string line;
  while (std::getline(stream, line)) lines.push_back(line);
  return lines;
}

class SignatureCommand : public testing::Test {
 protected:
  // A fatal failure in here keeps the test body from running, so no test works on a half-filled
  // folder.
  void SetUp() override {
    ASSERT_EQ(plm_test::saveSection(plm_test::lShape(), _l), 0);
    // The same outline turned and enlarged. The ranking tests expect this image to come first when
    // _l is the query.
    ASSERT_EQ(plm_test::saveSection(plm_test::transformed(plm_test::lShape(), 0.7, 3.0), _turnedL), 0);
    ASSERT_EQ(plm_test::saveSection(plm_test::discShape(), _disc), 0);
    ASSERT_EQ(plm_test::saveSection(plm_test::squareShape(), _square), 0);
    ASSERT_EQ(plm_test::saveSection(plm_test::gearShape(), _gear), 0);
    VyxPolyPolygon2D polygon;
    plm_test::buildPolygon(plm_test::ringShape(), polygon);
    PLMImageProfile profile;
    // Draws the contour and fills it by hand, since this image must be saved in another mode than
    // the other sections.
    profile.Reframe(polygon);
    profile.drawContourInImage(polygon);
    profile.fillSection();
    ASSERT_EQ(profile.save(VyxUnicodeString(_rgb.c_str()), PLM_SAVE_RGB), 0);  // three bytes a pixel: no signature
    // The temporary stream is destroyed at the end of the statement, which closes the file before
    // any command looks into the folder.
    std::ofstream(_dir.file("notes.txt")) << "not a section\n";
  }

  // Must stay declared before the paths: members are initialised in order of declaration, and each
  // path asks _dir for its name.
  plm_test::TempDir _dir;
  std::string _l = _dir.file("l.png");
  std::string _turnedL = _dir.file("l-turned.png");
  std::string _disc = _dir.file("disc.png");
  std::string _square = _dir.file("square.png");
  std::string _gear = _dir.file("gear.png");
  std::string _rgb = _dir.file("rgb.png");
  // SetUp never writes this one; the tests need a path with no file behind it.
  std::string _missing = _dir.file("missing.png");
};

// The expected text is put together in input order and compared whole, so a swapped, lost or
// merged line fails. A file given twice must give two lines.
TEST_F(SignatureCommand, PrintsLabelTabSignaturePerImageInInputOrder) {
  // More files than one worker takes, some twice.
  const std::vector<std::string> files = {_l, _disc, _square, _gear, _turnedL, _disc, _l, _gear};
  std::string arguments;
  std::string expected;
  for (const std::string& file : files) {
    arguments += " " + shellQuoted(file);
    // Without --label the label is the file name after the last slash: "/tmp/x/l.png" gives
    // "l.png".
    expected += file.substr(file.rfind('/') + 1) + "\t" + librarySignature(file) + "\n";
  }
  const plm_test::CommandResult result = plmimage("signature" + arguments);
  EXPECT_EQ(result.exitCode, 0) << result.err;
  EXPECT_EQ(result.out, expected);
  EXPECT_EQ(result.err, "");
}

TEST_F(SignatureCommand, LabelsGoWithTheirImages) {
  const plm_test::CommandResult result =
      plmimage("signature --label 'first part' " + shellQuoted(_l) + " --label '' " + shellQuoted(_disc));
  EXPECT_EQ(result.exitCode, 0) << result.err;
  // The empty label is kept as given and does not fall back to the file name, so the second line
  // starts with the tab.
  EXPECT_EQ(result.out, "first part\t" + librarySignature(_l) + "\n\t" + librarySignature(_disc) + "\n");
}

TEST_F(SignatureCommand, JsonHoldsFileLabelTextAndNumbers) {
  const plm_test::CommandResult result = plmimage("signature --json " + shellQuoted(_gear));
  ASSERT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json document = nlohmann::json::parse(result.out);
  ASSERT_TRUE(document.is_array());
  ASSERT_EQ(document.size(), 1u);
  // The file is reported by its full path as given, while the label below is only its name.
  EXPECT_EQ(document[0]["file"], _gear);
  EXPECT_EQ(document[0]["label"], "gear.png");
  EXPECT_EQ(document[0]["signature_text"], librarySignature(_gear));
  EXPECT_EQ(document[0]["signature"].get<std::vector<double>>(), numbersOf(librarySignature(_gear)));
}

TEST_F(SignatureCommand, FilesWithoutSignatureAreNamedWithTheReason) {
  const plm_test::CommandResult result =
      plmimage("signature " + shellQuoted(_missing) + " " + shellQuoted(_l) + " " + shellQuoted(_rgb));
  EXPECT_EQ(result.exitCode, 1);
  // The unreadable images on either side don't stop the one between them from being printed; they
  // only turn the exit code to 1.
  EXPECT_EQ(result.out, "l.png\t" + librarySignature(_l) + "\n");
  const std::vector<std::string> errors = linesOf(result.err);
  ASSERT_EQ(errors.size(), 2u) << result.err;
  // rfind with position 0 can match only at the start, so this checks a prefix. The reason after
  // the colon is left open.
  EXPECT_EQ(errors[0].rfind("plmimage: cannot read image '" + _missing + "': ", 0), 0u) << errors[0];
  EXPECT_EQ(errors[1], "plmimage: cannot read image '" + _rgb +
                           "': not a section image: 24 bits per pixel, not 32 (sections are saved with mode 1)");
}

TEST_F(SignatureCommand, UsageErrorsExitWithTwo) {
  struct Case {
    const char* name;
    std::string arguments;
  };
  const Case kCases[] = {
      {"signature without images", "signature"},
      {"fewer labels than images", "signature --label a " + shellQuoted(_l) + " " + shellQuoted(_disc)},
      {"label without text", "signature " + shellQuoted(_l) + " --label"},
      {"similar without images", "similar " + shellQuoted(_l)},
      {"similar without anything", "similar"},
      {"top 0", "similar --top 0 " + shellQuoted(_l) + " " + shellQuoted(_disc)},
      {"top not a number", "similar --top many " + shellQuoted(_l) + " " + shellQuoted(_disc)},
      {"unknown option", "similar --nearest " + shellQuoted(_l) + " " + shellQuoted(_disc)},
      {"unknown stage", "similar --rank nearest " + shellQuoted(_l) + " " + shellQuoted(_disc)},
      {"stage and exact order", "similar --rank aligned --exact-order " + shellQuoted(_l) + " " + shellQuoted(_disc)},
  };
  for (const Case& c : kCases) {
    const plm_test::CommandResult result = plmimage(c.arguments);
    // Exit code 2 marks a wrong command line, apart from the 1 given for images that can't be
    // used.
    EXPECT_EQ(result.exitCode, 2) << c.name << ": " << result.err;
    EXPECT_EQ(result.out, "") << c.name;
    EXPECT_NE(result.err, "") << c.name;
  }
}

TEST_F(SignatureCommand, SimilarRanksAFolderNearestFirst) {
  // The folder holds the query itself, which is left out, a file that is no
  // section image and one that is not a PNG, which is skipped. With --rank
  // aligned the distance is the phase-aware one of the search descriptors;
  // with --rank magnitudes or --exact-order the L1 distance of their
  // magnitudes; by default the context stage's, from 0 for the first to at
  // most 1, with the turned copy still first.
  struct Case {
    const char* option;
    double (*distance)(const plm_shapesearch::SearchDescriptor&, const plm_shapesearch::SearchDescriptor&);
  };
  // A null distance stands for the default stage, whose values are checked by range and order
  // instead of against a library function.
  const Case kCases[] = {{"", nullptr},
                         {"--rank aligned ", plm_shapesearch::phaseAwareDistance},
                         {"--rank magnitudes ", plm_shapesearch::magnitudeDistance},
                         {"--exact-order ", plm_shapesearch::magnitudeDistance}};
  const plm_shapesearch::SearchDescriptor query = searchDescriptorOf(_l);
  for (const Case& c : kCases) {
    const plm_test::CommandResult result =
        plmimage(std::string("similar ") + c.option + shellQuoted(_l) + " " + shellQuoted(_dir.path()));
    EXPECT_EQ(result.exitCode, 1) << "rgb.png has no signature";
    EXPECT_EQ(result.err, "plmimage: cannot read image '" + _rgb +
                              "': not a section image: 24 bits per pixel, not 32 (sections are saved with mode 1)\n");
    const std::vector<std::string> lines = linesOf(result.out);
    // Seven files lie in the folder; without the query, rgb.png and notes.txt, four are left to
    // rank.
    ASSERT_EQ(lines.size(), 4u) << c.option << result.out;
    EXPECT_EQ(lines[0].substr(lines[0].find('\t') + 1), _turnedL) << c.option << "the same shape, turned and larger";
    // Lies below every distance expected here, so the first line passes the order check and the
    // default stage can tell it from the later ones.
    double previous = -1.0;
    for (const std::string& line : lines) {
      const size_t tab = line.find('\t');
      ASSERT_NE(tab, std::string::npos) << line;
      const double distance = std::stod(line.substr(0, tab));
      const std::string file = line.substr(tab + 1);
      if (c.distance)
        EXPECT_NEAR(distance, c.distance(query, searchDescriptorOf(file)), 1e-6) << c.option << file;
      else
        EXPECT_TRUE(previous < 0.0 ? distance == 0.0 : distance <= 1.0) << file << " at " << distance;
      EXPECT_GE(distance, previous) << c.option << file;
      previous = distance;
    }
  }
}

TEST_F(SignatureCommand, SimilarTopAndJson) {
  // The turned copy is given last, so it can't come first just by keeping the input order.
  const std::string files = shellQuoted(_disc) + " " + shellQuoted(_square) + " " + shellQuoted(_turnedL);
  const plm_test::CommandResult top = plmimage("similar --top 1 " + shellQuoted(_l) + " " + files);
  EXPECT_EQ(top.exitCode, 0) << top.err;
  ASSERT_EQ(linesOf(top.out).size(), 1u) << top.out;
  EXPECT_EQ(top.out.substr(top.out.find('\t') + 1), _turnedL + "\n");

  const plm_test::CommandResult json = plmimage("similar --json --top 2 " + shellQuoted(_l) + " " + files);
  ASSERT_EQ(json.exitCode, 0) << json.err;
  const nlohmann::json document = nlohmann::json::parse(json.out);
  EXPECT_EQ(document["query"], _l);
  ASSERT_EQ(document["results"].size(), 2u);
  EXPECT_EQ(document["results"][0]["file"], _turnedL);
  // Exactly zero, as the default stage starts its ranking from 0 even though the two images
  // differ.
  EXPECT_EQ(document["results"][0]["distance"].get<double>(), 0.0);
  EXPECT_LE(document["results"][0]["distance"].get<double>(), document["results"][1]["distance"].get<double>());

  const plm_test::CommandResult aligned =
      plmimage("similar --json --rank aligned --top 1 " + shellQuoted(_l) + " " + files);
  ASSERT_EQ(aligned.exitCode, 0) << aligned.err;
  EXPECT_NEAR(nlohmann::json::parse(aligned.out)["results"][0]["distance"].get<double>(),
              plm_shapesearch::phaseAwareDistance(searchDescriptorOf(_l), searchDescriptorOf(_turnedL)), 1e-9);
}

TEST_F(SignatureCommand, SimilarWithAnUnreadableQueryRanksNothing) {
  const plm_test::CommandResult result = plmimage("similar " + shellQuoted(_missing) + " " + shellQuoted(_l));
  EXPECT_EQ(result.exitCode, 1);
  // The second image is readable, yet without a query there is nothing to measure it against.
  EXPECT_EQ(result.out, "");
  EXPECT_EQ(result.err.rfind("plmimage: cannot read image '" + _missing + "': ", 0), 0u) << result.err;
}

}  // namespace

// Signature2D* variables that the descriptor cannot use, or that are no
// numbers, are named once, before any image is read. `similar` compares
// descriptors of fixed orders and does not read them, nor name them.
TEST_F(SignatureCommand, UnusableParametersAreNamedOnce) {
  struct Case {
    const char* environment;
    const char* message;
  };
  const Case kCases[] = {
      {"Signature2DRadialOrder=abc", "Signature2DRadialOrder is 'abc': not a whole number"},
      {"Signature2DAngularOrder=0", "Signature2DAngularOrder is '0': an order goes from 1 to 64"},
      {"Signature2DAngularOrder=100", "Signature2DAngularOrder is '100': an order goes from 1 to 64"},
      {"Signature2DOrderExponent=high", "Signature2DOrderExponent is 'high': not a number"},
      {"Signature2DOrderExponent=1e300",
       "Signature2DOrderExponent is '1e300': not a finite number of single precision"},
  };
  const std::string images = shellQuoted(_l) + " " + shellQuoted(_disc) + " " + shellQuoted(_gear);
  for (const Case& c : kCases) {
    // Written before the program's name, the assignment holds for that one process, so no case
    // leaks into the next or into the test itself.
    const std::string environment = std::string(c.environment) + " ";
    const plm_test::CommandResult result = plm_test::RunCommand(environment + PLM_CLI_PATH + " signature " + images);
    EXPECT_EQ(result.exitCode, 1) << c.environment;
    EXPECT_EQ(result.out, "") << c.environment;
    // Comparing the whole error text proves the message comes once, though three images are given.
    EXPECT_EQ(result.err, std::string("plmimage: ") + c.message + "\n") << c.environment;

    const plm_test::CommandResult similar =
        plm_test::RunCommand(environment + PLM_CLI_PATH + " similar " + shellQuoted(_square) + " " + images);
    EXPECT_EQ(similar.exitCode, 0) << c.environment << ": " << similar.err;
    // The query here is not among the three images, so none is left out.
    EXPECT_EQ(linesOf(similar.out).size(), 3u) << c.environment;
    // A picture it refuses is refused for what the picture is, not for the
    // variables.
    const plm_test::CommandResult refused =
        plm_test::RunCommand(environment + PLM_CLI_PATH + " similar " + shellQuoted(_square) + " " + shellQuoted(_rgb));
    EXPECT_NE(refused.err.find("': not a section image: 24 bits per pixel"), std::string::npos)
        << c.environment << ": " << refused.err;
  }
  // Values in range are accepted: 4 lies between 1 and 64, and 0.5 is a finite number.
  const plm_test::CommandResult usable = plm_test::RunCommand(
      std::string("Signature2DRadialOrder=4 Signature2DOrderExponent=0.5 ") + PLM_CLI_PATH + " signature " + images);
  EXPECT_EQ(usable.exitCode, 0) << usable.err;
  EXPECT_EQ(linesOf(usable.out).size(), 3u);
}
