// The storage form of search descriptors: bytes that give the descriptor
// back exactly, and BLOBs that are refused.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>

#include "DescriptorBlob.h"
#include "SearchDescriptor.h"
#include "SearchFixtures.h"
#include "SignatureFixtures.h"

namespace {

using plm_shapesearch::SearchDescriptor;

// Takes the gear's descriptor through its storage form and back, then hands the reader damaged
// copies. magnitudesBlob and coefficientsBlob each write one array, and descriptorFromBlobs needs
// both, with their lengths, to fill a descriptor. A good pair must restore both arrays exactly; a
// bad one must return false and leave the output descriptor empty.
TEST(DescriptorBlob, BytesGiveTheDescriptorBackExactly) {
  const SearchDescriptor original = plm_test::searchDescriptorOf(plm_test::gearShape());
  const std::string magnitudes = plm_shapesearch::magnitudesBlob(original);
  const std::string coefficients = plm_shapesearch::coefficientsBlob(original);
  ASSERT_EQ(magnitudes.size(), plm_shapesearch::kMagnitudesBlobBytes);
  ASSERT_EQ(coefficients.size(), plm_shapesearch::kCoefficientsBlobBytes);
  // Least significant byte first, whatever the machine.
  std::uint32_t bits;
  // The float's bits as an integer, so that masks and shifts pick bytes by significance and not by
  // their place in memory. A value of 1.0f, bits 0x3F800000, has to be stored as 00 00 80 3F.
  std::memcpy(&bits, &original.magnitudes[0], sizeof bits);
  EXPECT_EQ(static_cast<unsigned char>(magnitudes[0]), bits & 0xFFu);
  EXPECT_EQ(static_cast<unsigned char>(magnitudes[3]), bits >> 24);

  SearchDescriptor read;
  ASSERT_TRUE(plm_shapesearch::descriptorFromBlobs(magnitudes.data(), magnitudes.size(), coefficients.data(),
                                                   coefficients.size(), read));
  EXPECT_EQ(read.magnitudes, original.magnitudes);
  EXPECT_EQ(read.coefficients, original.coefficients);
}

TEST(DescriptorBlob, WrongLengthsAndNonFiniteValuesAreRefused) {
  const SearchDescriptor original = plm_test::searchDescriptorOf(plm_test::gearShape());
  const std::string magnitudes = plm_shapesearch::magnitudesBlob(original);
  const std::string coefficients = plm_shapesearch::coefficientsBlob(original);
  std::string withNaN = coefficients;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Offset 8 is where the third four-byte float starts, so the NaN replaces one whole value and
  // the length stays right: only a check of the values can refuse this BLOB.
  std::memcpy(&withNaN[8], &nan, sizeof nan);
  struct Case {
    const char* name;
    std::string magnitudes;
    std::string coefficients;
  };
  const Case kCases[] = {
      {"magnitudes one value short", magnitudes.substr(4), coefficients},
      {"coefficients one byte long", magnitudes, coefficients + "x"},
      {"both empty", "", ""},
      {"a coefficient not a number", magnitudes, withNaN},
  };
  for (const Case& c : kCases) {
    // Filled beforehand, so the emptiness check below proves that a refusal clears old contents.
    SearchDescriptor read = original;
    EXPECT_FALSE(plm_shapesearch::descriptorFromBlobs(c.magnitudes.data(), c.magnitudes.size(), c.coefficients.data(),
                                                      c.coefficients.size(), read))
        << c.name;
    EXPECT_TRUE(read.magnitudes.empty() && read.coefficients.empty()) << c.name;
  }
}

}  // namespace
