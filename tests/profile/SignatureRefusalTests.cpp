// Why a section image gets no signature, as the library tells it.
#include <gtest/gtest.h>

#include <fstream>
#include <string>

#include "PLMSignatureRefusal.h"
#include "SectionFixtures.h"
#include "SignatureParameters.h"
#include "TestSupport.h"

using namespace plm_test;

namespace {

// Asks for signatures with unusable parameters and unusable images, and checks the exact sentence
// given as the reason. Parameter texts are passed in directly, while images are written to a
// temporary folder and named by path. Each image goes through three entry points, the refusal
// query, the signature drop and the combined query, which must agree with one another. Output
// strings start as "untouched", so a call that writes the one it should leave alone is noticed.
TEST(SignatureRefusal, ParameterTextsThatAreNoNumberOrOutOfRangeAreNamed) {
  struct Case {
    const char* radial;
    const char* angular;
    const char* exponent;
    std::string refusal;
  };
  // A null text means the parameter is not given, which is accepted, while an empty text is
  // refused. Blanks around a number are allowed. Twenty nines do not fit a 64-bit integer, so they
  // count as no whole number and not as out of range. 1e300 is finite as a double but above the
  // largest single precision value, about 3.4e38.
  const Case kCases[] = {
      {nullptr, nullptr, nullptr, ""},
      {"3", "12", "0", ""},
      {" 64", "1 ", "-2.5", ""},
      {"abc", nullptr, nullptr, "Signature2DRadialOrder is 'abc': not a whole number"},
      {"", nullptr, nullptr, "Signature2DRadialOrder is '': not a whole number"},
      {"4.9", nullptr, nullptr, "Signature2DRadialOrder is '4.9': not a whole number"},
      {"99999999999999999999", nullptr, nullptr,
       "Signature2DRadialOrder is '99999999999999999999': not a whole number"},
      {"0", nullptr, nullptr, "Signature2DRadialOrder is '0': an order goes from 1 to 64"},
      {"-1", nullptr, nullptr, "Signature2DRadialOrder is '-1': an order goes from 1 to 64"},
      {nullptr, "65", nullptr, "Signature2DAngularOrder is '65': an order goes from 1 to 64"},
      {nullptr, "70000", nullptr, "Signature2DAngularOrder is '70000': an order goes from 1 to 64"},
      {nullptr, nullptr, "high", "Signature2DOrderExponent is 'high': not a number"},
      {nullptr, nullptr, "inf", "Signature2DOrderExponent is 'inf': not a finite number of single precision"},
      {nullptr, nullptr, "1e300", "Signature2DOrderExponent is '1e300': not a finite number of single precision"},
      {"1", "1", nullptr,
       "Signature2DRadialOrder and Signature2DAngularOrder are both 1: that leaves no value besides the one the "
       "others are divided by"},
      {"x", "0", "y", "Signature2DRadialOrder is 'x': not a whole number"},  // the first one is named
  };
  // The failure text replaces null by a dash, because a null character pointer must not be
  // streamed.
  for (const Case& c : kCases)
    EXPECT_EQ(plm_profile::signatureParametersRefusalForTexts(c.radial, c.angular, c.exponent), c.refusal)
        << (c.radial ? c.radial : "-") << " " << (c.angular ? c.angular : "-") << " "
        << (c.exponent ? c.exponent : "-");
}

TEST(SignatureRefusal, ImagesWithoutASignatureSayWhy) {
  TempDir folder;
  VyxPolyPolygon2D polygon;
  addRectangleWithHole(polygon);
  PLMImageProfile section;
  section.Reframe(polygon);
  section.drawContourInImage(polygon);
  section.fillSection();
  const std::string good = folder.file("section.png");
  const std::string rgb = folder.file("rgb.png");
  const std::string blank = folder.file("blank.png");
  const std::string text = folder.file("notes.png");
  ASSERT_EQ(section.save(VyxUnicodeString(good.c_str()), PLM_SAVE_RGBA), 0);
  ASSERT_EQ(section.save(VyxUnicodeString(rgb.c_str()), PLM_SAVE_RGB), 0);
  // A fresh profile is plain grey, so the file is a valid four-byte image that has nothing dark in
  // it.
  ASSERT_EQ(PLMImageProfile().save(VyxUnicodeString(blank.c_str()), PLM_SAVE_RGBA), 0);
  // The stream is a temporary and closes at the end of the statement, so the text is on disk
  // before it is read. The file is named .png to show that the content decides, not the name.
  std::ofstream(text) << "not an image\n";

  struct Case {
    std::string path;
    std::string reason;  // "" for a signature
  };
  // The order follows how far each image gets: one signature, then a wrong pixel format, no
  // material, no image at all and no file.
  const Case kCases[] = {
      {good, ""},
      {rgb, "not a section image: 24 bits per pixel, not 32 (sections are saved with mode 1)"},
      {blank, "no dark pixel to describe"},
      {text, "not a PNG or JPEG file"},
      {folder.file("missing.png"), "cannot open: No such file or directory"},
  };
  VyxUnicodeString parameters("untouched");
  // Variables in the environment would change the outcome of everything below, so the test stops
  // here if the parameters are refused.
  ASSERT_FALSE(PLMSignatureParametersRefused(parameters)) << "the tests run without Signature2D* variables";
  EXPECT_EQ(parameters, "untouched");
  for (const Case& c : kCases) {
    VyxUnicodeString reason("untouched");
    // The query returns true for a refusal and writes the reason only then. With a signature to be
    // had, the string must keep its old text.
    EXPECT_EQ(PLMSignatureRefused(VyxUnicodeString(c.path.c_str()), reason), !c.reason.empty()) << c.path;
    EXPECT_EQ(std::string(reason.ConvertToChar()), c.reason.empty() ? "untouched" : c.reason) << c.path;

    // The lists are new for every image, so their size counts the entries of this one call.
    VyxListValVyxUnicodeString labels;
    VyxListValVyxUnicodeString signatures;
    section.drop2DSignatureKRV(VyxUnicodeString(c.path.c_str()), "label", "", labels, signatures);
    EXPECT_EQ(signatures.Size(), c.reason.empty() ? 1 : 0) << c.path << ": the query agrees with the signature";

    // The one-reading query gives the same signature text, or the same reason.
    VyxUnicodeString signature("untouched");
    VyxUnicodeString refusal("untouched");
    // This call answers the other way round from PLMSignatureRefused: true means there is a
    // signature. It has two output strings and must write just the one that applies.
    EXPECT_EQ(PLMSignatureOfFile(VyxUnicodeString(c.path.c_str()), signature, refusal), c.reason.empty()) << c.path;
    // The first signature is read only when one is expected, since the list is empty for a refused
    // image.
    EXPECT_EQ(std::string(signature.ConvertToChar()),
              c.reason.empty() ? std::string(signatures[0].ConvertToChar()) : "untouched")
        << c.path;
    EXPECT_EQ(std::string(refusal.ConvertToChar()), c.reason.empty() ? "untouched" : c.reason) << c.path;
  }
  VyxUnicodeString reason;
  // A path made from a null pointer must be refused like an unreadable file. Only the answer is
  // checked here, not the wording.
  EXPECT_TRUE(PLMSignatureRefused(VyxUnicodeString(nullptr), reason));
}

}  // namespace
