// drop2DSignatureKRV from end to end: section files written by the library,
// the two lists, the console, and the files it refuses.
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "PLMImageProfile.h"
#include "SignatureFixtures.h"
#include "SignatureMessages.h"
#include "SignatureParameters.h"
#include "SignatureText.h"
#include "TestSupport.h"

namespace {

// Two caller lists that already hold one pair, so that "unchanged" is told
// apart from "cleared".
struct Lists {
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;

  // Puts one pair in each list, so an entry that a call appends lands at index 1 and a list that
  // was emptied shows as size 0.
  Lists() {
    labels.Append("earlier label");
    signatures.Append("0.1 0.2");
  }
  // The sizes are compared first, so the && chain stops before it reads element 0 of an emptied
  // list. Comparing the texts as well catches an entry that was replaced while the count stayed at
  // one.
  bool unchanged() const {
    return labels.Size() == 1 && signatures.Size() == 1 && labels[0] == "earlier label" && signatures[0] == "0.1 0.2";
  }
};

// What the call printed.
std::string drop(const PLMImageProfile& profile, const VyxUnicodeString& path, const VyxUnicodeString& label,
                 const VyxUnicodeString& ignored, Lists& lists) {
  // The capture has to start before the call and end after it. GoogleTest allows one stdout
  // capture at a time, so callers must not already be capturing when they use this helper.
  testing::internal::CaptureStdout();
  profile.drop2DSignatureKRV(path, label, ignored, lists.labels, lists.signatures);
  return testing::internal::GetCapturedStdout();
}

// Shorthand for the cases where neither the profile nor the third text matters: a new profile that
// has drawn nothing, and an empty third text.
std::string drop(const std::string& path, const char* label, Lists& lists) {
  PLMImageProfile profile;
  return drop(profile, VyxUnicodeString(path.c_str()), label, "", lists);
}

// The text the descriptor gives for the library's picture of the shape, with
// the parameters this process uses.
std::string expectedText(const plm_test::Shape& shape) {
  // Takes the orders and exponent from the same lookup the library uses, so the comparison still
  // fits when the variables are set in the shell that runs the tests.
  const plm_profile::SignatureParameters p = plm_profile::signatureParameters();
  // Describes the pixels straight from memory, without a PNG in between. A match with the dropped
  // signature therefore also shows that saving and reading the file kept the picture intact.
  const std::vector<float> values =
      plm_test::describe(plm_test::sectionWords(shape), plm_test::kSectionSide, plm_test::kSectionSide, p.radialOrder,
                         p.angularOrder, p.exponent);
  return plm_profile::signatureText(values.data(), static_cast<unsigned short>(values.size())).ConvertToChar();
}

// The null text is the one input in these tests that must print something. The expected string
// includes the newline, so extra output fails as well.
TEST(DropSignature, PathWithoutNarrowTextPrintsTheMessageOnly) {
  Lists lists;
  EXPECT_EQ(drop(PLMImageProfile(), VyxUnicodeString(nullptr), "label", "", lists),
            "ERROR: no available section image!!!\n");
  EXPECT_TRUE(lists.unchanged());
}

TEST(DropSignature, FilesItCannotDescribeLeaveTheListsAndTheConsoleAlone) {
  plm_test::TempDir dir;
  const std::string rgb = dir.file("rgb.png");
  const std::string blank = dir.file("blank.png");
  const std::string text = dir.file("notes.png");
  const std::string wide = dir.file("wide.png");
  ASSERT_EQ(plm_test::saveSection(plm_test::squareShape(), rgb, 0), 0);                  // three bytes a pixel
  ASSERT_EQ(PLMImageProfile().save(VyxUnicodeString(blank.c_str()), PLM_SAVE_RGBA), 0);  // light grey only
  // The temporary stream is destroyed at the end of this statement, which flushes and closes the
  // file before any case opens it.
  std::ofstream(text) << "not an image\n";
  // One pixel wider than the descriptor's sizes reach, with a dark pixel.
  ASSERT_EQ(plm_test::writePng(wide, 65536, 1, VyxPixelImageFormatRGBA, plm_test::rgbaWithBlackCorner(65536, 1)), 0);

  struct Case {
    const char* name;
    std::string path;
  };
  const Case kCases[] = {
      {"missing file", dir.file("missing.png")},
      {"a folder", dir.path()},
      {"not an image", text},
      {"24 bits per pixel", rgb},
      {"32 bits, but no dark pixel", blank},
      {"65536 pixels wide", wide},
  };
  for (const Case& c : kCases) {
    // New lists for each case, so a pair appended by one case cannot make the following ones fail
    // too.
    Lists lists;
    EXPECT_EQ(drop(c.path, "label", lists), "") << c.name;
    EXPECT_TRUE(lists.unchanged()) << c.name;
  }
}

TEST(DropSignature, AppendsTheLabelAndTheDescriptorsText) {
  plm_test::TempDir dir;
  const std::string path = dir.file("l.png");
  ASSERT_EQ(plm_test::saveSection(plm_test::lShape(), path), 0);
  Lists lists;
  // The two escaped bytes are the UTF-8 form of an accented e, so the label check below also
  // covers text outside ASCII.
  EXPECT_EQ(drop(path, "L-profile \xC3\xA9", lists), "");
  // Assertions rather than expectations, because the checks below index element 1 and must not run
  // on a shorter list.
  ASSERT_EQ(lists.labels.Size(), 2);
  ASSERT_EQ(lists.signatures.Size(), 2);
  EXPECT_EQ(lists.labels[1], "L-profile \xC3\xA9");
  EXPECT_EQ(std::string(lists.signatures[1].ConvertToChar()), expectedText(plm_test::lShape()));
}

// 65535 is the largest value an unsigned short holds, one less than the width refused above; 65536
// would wrap to 0 in that type. Only the appended entry is counted here, its text is not compared.
TEST(DropSignature, TheLargestWidthIsAccepted) {
  plm_test::TempDir dir;
  const std::string path = dir.file("wide.png");
  ASSERT_EQ(plm_test::writePng(path, 65535, 1, VyxPixelImageFormatRGBA, plm_test::rgbaWithBlackCorner(65535, 1)), 0);
  Lists lists;
  drop(path, "wide", lists);
  EXPECT_EQ(lists.signatures.Size(), 2);
}

TEST(DropSignature, DependsOnTheFileAloneAndNeverMergesEntries) {
  plm_test::TempDir dir;
  const std::string path = dir.file("gear.png");
  ASSERT_EQ(plm_test::saveSection(plm_test::gearShape(), path), 0);

  PLMImageProfile fresh;
  PLMImageProfile drawn;  // holding a different, filled section
  VyxPolyPolygon2D polygon;
  plm_test::buildPolygon(plm_test::discShape(), polygon);
  // Same three steps as the fixtures use for a section, so this profile holds a finished disc
  // while the file shows a gear. If the call described the profile's own pixels, the second
  // signature would differ from the others.
  drawn.Reframe(polygon);
  drawn.drawContourInImage(polygon);
  drawn.fillSection();

  struct Call {
    const char* name;
    // A reference, so the table must not outlive the two profiles above.
    const PLMImageProfile& profile;
    VyxUnicodeString ignored;
  };
  const Call kCalls[] = {
      {"fresh profile", fresh, ""},
      {"drawn profile", drawn, "anything"},
      {"null third argument", fresh, VyxUnicodeString(nullptr)},
      {"same call again", fresh, ""},
  };
  Lists lists;
  // All four calls append to the same lists: one earlier pair plus four identical ones gives 5.
  // Merging equal entries would leave fewer.
  for (const Call& c : kCalls) drop(c.profile, VyxUnicodeString(path.c_str()), "gear", c.ignored, lists);
  ASSERT_EQ(lists.labels.Size(), 5);
  ASSERT_EQ(lists.signatures.Size(), 5);
  const std::string expected = expectedText(plm_test::gearShape());
  // Starts at 1 to skip the earlier pair, so entry i belongs to call i - 1.
  for (int i = 1; i < 5; ++i) {
    EXPECT_EQ(lists.labels[i], "gear") << kCalls[i - 1].name;
    EXPECT_EQ(std::string(lists.signatures[i].ConvertToChar()), expected) << kCalls[i - 1].name;
  }
}

}  // namespace
