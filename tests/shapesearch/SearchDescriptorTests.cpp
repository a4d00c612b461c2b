// The search descriptor of section files: its fixed orders whatever the
// environment says, its magnitudes and coefficients, and the files it
// refuses with the library's reason.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "PLMSignatureRefusal.h"
#include "SearchDescriptor.h"
#include "SignatureFixtures.h"
#include "TestSupport.h"

namespace {

using plm_shapesearch::kSearchValueCount;

TEST(SearchDescriptor, SectionFileGivesFixedOrdersWhateverTheEnvironment) {
  plm_test::TempDir dir;
  const std::string path = dir.file("gear.png");
  ASSERT_EQ(plm_test::saveSection(plm_test::gearShape(), path), 0);
  // The library's signature reads these; the search descriptor must not.
  setenv("Signature2DRadialOrder", "2", 1);
  setenv("Signature2DAngularOrder", "3", 1);
  setenv("Signature2DOrderExponent", "1", 1);
  plm_shapesearch::SearchDescriptor descriptor;
  std::string reason;
  ASSERT_TRUE(plm_shapesearch::describeSectionFile(path, descriptor, reason)) << reason;
  unsetenv("Signature2DRadialOrder");
  unsetenv("Signature2DAngularOrder");
  unsetenv("Signature2DOrderExponent");

  const std::vector<float> expected =
      plm_test::describe(plm_test::sectionWords(plm_test::gearShape()), 200, 200, plm_shapesearch::kSearchRadialOrder,
                         plm_shapesearch::kSearchAngularOrder, plm_shapesearch::kSearchOrderExponent);
  ASSERT_EQ(descriptor.magnitudes.size(), kSearchValueCount);
  ASSERT_EQ(descriptor.coefficients.size(), kSearchValueCount);
  ASSERT_EQ(expected.size(), kSearchValueCount);
  for (std::size_t i = 0; i < kSearchValueCount; ++i) {
    EXPECT_EQ(descriptor.magnitudes[i], expected[i]) << i;
    EXPECT_NEAR(std::abs(descriptor.coefficients[i]), descriptor.magnitudes[i], 1e-6) << i;
  }
  // Twelve teeth: of the angular orders only multiples of 12 (and 0) survive
  // the angular sum, up to the raster's steps.
  for (std::size_t i = 0; i < kSearchValueCount; ++i) {
    const unsigned m = plm_shapesearch::angularOrderOf(i);
    if (m % 12 != 0) {
      EXPECT_LT(descriptor.magnitudes[i], 0.02) << "order m = " << m;
    }
  }
}

TEST(SearchDescriptor, RefusedFilesSayWhy) {
  plm_test::TempDir dir;
  const std::string rgb = dir.file("rgb.png");
  const std::string blank = dir.file("blank.png");
  const std::string text = dir.file("notes.png");
  ASSERT_EQ(plm_test::saveSection(plm_test::squareShape(), rgb, 0),
            0);  // three bytes a pixel
  ASSERT_EQ(PLMImageProfile().save(VyxUnicodeString(blank.c_str()), 1),
            0);  // light grey only
  std::ofstream(text) << "not an image\n";
  struct Case {
    const char* name;
    std::string path;
    std::string reason;  // "" for any non-empty reason
  };
  const Case kCases[] = {
      {"missing file", dir.file("missing.png"), ""},
      {"not an image", text, ""},
      {"24 bits per pixel", rgb,
       "not a section image: 24 bits per pixel, not 32 (sections are saved "
       "with mode 1)"},
      {"no dark pixel", blank, "no dark pixel to describe"},
  };
  for (const Case& c : kCases) {
    plm_shapesearch::SearchDescriptor descriptor;
    descriptor.magnitudes.assign(3, 1.0f);
    std::string reason;
    EXPECT_FALSE(plm_shapesearch::describeSectionFile(c.path, descriptor, reason)) << c.name;
    EXPECT_TRUE(descriptor.magnitudes.empty() && descriptor.coefficients.empty()) << c.name;
    if (c.reason.empty()) {
      EXPECT_NE(reason, "") << c.name;
    } else {
      EXPECT_EQ(reason, c.reason) << c.name;
    }
    // In the library's words: the signature refuses the same files.
    VyxUnicodeString library;
    EXPECT_TRUE(PLMSignatureRefused(VyxUnicodeString(c.path.c_str()), library)) << c.name;
    EXPECT_EQ(reason, library.ConvertToChar()) << c.name;
  }
}

}  // namespace
