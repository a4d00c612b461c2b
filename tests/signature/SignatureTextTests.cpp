// The signature text and the pixel words: the two conversions around the
// descriptor, tested directly.
#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "SignatureText.h"
#include "SignatureWords.h"

namespace {

// Checks two conversions against hand-written tables: float values to the signature text, and
// four-byte pixels to unsigned words. textOf passes the vector's data with its length narrowed to
// unsigned short, so a list must stay within 65535 values, and it copies the characters into a
// std::string before the library string goes out of scope. The two tests share no state; each
// walks its own table and prints the case name on a mismatch.
std::string textOf(const std::vector<float>& values) {
  const VyxUnicodeString text = plm_profile::signatureText(values.data(), static_cast<unsigned short>(values.size()));
  return text.ConvertToChar();
}

TEST(SignatureText, FormatsEachValueWithPercentGJoinedBySingleBlanks) {
  struct Case {
    const char* name;
    std::vector<float> values;
    const char* text;
  };
  const float kBelowThreshold = 9.99999997e-07f;                        // the float nearest 1e-6, below the double 1e-6
  // Both arguments are float, so the step is one float, about 1.1e-13; with a double argument the
  // result would round back to kBelowThreshold when narrowed.
  const float kAboveThreshold = std::nextafter(kBelowThreshold, 1.0f);  // 1.0000001e-06
  const Case kCases[] = {
      {"six significant digits, exponent form, negatives to 0",
       {0.5f, 0.12345679f, 2e-6f, 123456789.0f, -0.3f},
       "0.5 0.123457 2e-06 1.23457e+08 0"},
      {"one value, no blank", {0.25f}, "0.25"},
      {"no value, empty text", {}, ""},
      {"float nearest 1e-6 is below the double threshold", {kBelowThreshold}, "0"},
      {"next float up is not", {kAboveThreshold}, "1e-06"},
      {"negative zero", {-0.0f}, "0"},
      {"zero and one", {0.0f, 1.0f}, "0 1"},
      {"exponent form from 1e6 on", {999999.0f, 1000000.0f}, "999999 1e+06"},
      {"small but not dust", {0.0001f, 0.00001f}, "0.0001 1e-05"},
  };
  for (const Case& c : kCases) EXPECT_EQ(textOf(c.values), c.text) << c.name;
}

TEST(SignatureWords, KeepTheFirstThreeBytesOfEachPixel) {
  struct Case {
    const char* name;
    unsigned char pixel[4];
    unsigned int word;
  };
  const Case kCases[] = {
      {"opaque light grey", {204, 204, 204, 255}, 0x00CCCCCCu}, {"opaque black", {0, 0, 0, 255}, 0x00000000u},
      {"opaque white", {255, 255, 255, 255}, 0x00FFFFFFu},      {"opaque red", {255, 0, 0, 255}, 0x000000FFu},
      {"byte order, alpha dropped", {1, 2, 3, 4}, 0x00030201u}, {"transparent white", {255, 255, 255, 0}, 0x00FFFFFFu},
  };
  for (const Case& c : kCases) {
    // The pixel between two others, so each word must come from its own four bytes.
    const unsigned char pixels[12] = {9, 9, 9, 9, c.pixel[0], c.pixel[1], c.pixel[2], c.pixel[3], 7, 7, 7, 7};
    // No expected word equals 1, so an entry left unwritten fails; a start value of 0 would hide
    // that for the black pixel.
    unsigned int words[3] = {1, 1, 1};
    plm_profile::sectionWordsFromPixels(pixels, 3, words);
    EXPECT_EQ(words[0], 0x00090909u) << c.name;
    EXPECT_EQ(words[1], c.word) << c.name;
    EXPECT_EQ(words[2], 0x00070707u) << c.name;
  }
}

}  // namespace
