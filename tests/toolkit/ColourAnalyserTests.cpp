// The analysis of one image on product shots as shops store them.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ColourAnalyser.h"
#include "ProductShotImages.h"
#include "TestSupport.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace {

using plm_test::Picture;
using plm_toolkit::BackgroundMode;
using plm_toolkit::ColourAnalyser;
using plm_toolkit::ColourAnalysis;

constexpr int kShopJpegQuality = 85;

// Folds a whole answer into one line, so a single comparison covers the names, their order, the
// shares and both pixel counts, and a failure prints all of them. A colour without a share gives
// "-", which keeps a missing share apart from a share of 0.
std::string describe(const ColourAnalysis& result) {
  std::string text;
  for (const plm_toolkit::MainColour& colour : result.colours)
    text += colour.name + " " + (colour.percent ? std::to_string(*colour.percent) : "-") + ", ";
  return text + std::to_string(result.processedPixels) + " of " + std::to_string(result.pixels);
}

// The library on its own, as the command answered before there were modes.
std::string libraryAnswer(Picture picture) {
  VyxPixelImage image(0, 0, VyxPixelImageFormatRGB);
  // The image works on the bytes of picture itself and, told never to deallocate them, leaves them
  // to the vector. The parameter is a copy that lives until the return, so the buffer outlasts the
  // indexing and the caller's picture is not touched.
  image.Modify(picture.width, picture.height,
               picture.bytesPerPixel == 4 ? VyxPixelImageFormatRGBA : VyxPixelImageFormatRGB, picture.bytes.data(),
               VyxDeallocatePixelsNever);
  PLMImageIndexing indexer;
  // describe() ends in "N of M", so "failed" can equal no described answer and a library failure
  // shows up as a mismatch.
  if (indexer.runColorIndexing(&image) != 0) return "failed";
  VyxListValVyxUnicodeString names, percentages;
  indexer.getMainColors(names, percentages);
  ColourAnalysis result;
  for (int i = 0; i < names.Size(); ++i) {
    plm_toolkit::MainColour colour;
    colour.name = names[i].ConvertToChar();
    // Names and shares are paired by position. A name beyond the end of the shares keeps an unset
    // percent, which describe() prints as "-".
    if (i < percentages.Size()) colour.percent = std::stoi(percentages[i].ConvertToChar());
    result.colours.push_back(colour);
  }
  result.processedPixels = indexer._NbProcessedPixels;
  result.pixels = indexer._NbPixels;
  return describe(result);
}

Picture redMug() { return plm_test::loadPicture(plm_test::exampleShot("red_mug.png")); }

// Needs a result with at least one colour, as front() of an empty vector is undefined.
const plm_toolkit::MainColour& topColour(const ColourAnalysis& result) { return result.colours.front(); }

}  // namespace

TEST(ColourAnalyser, FirstModeGivesTheLibrarysAnswersOnOpaqueImages) {
  std::vector<std::pair<std::string, Picture>> pictures;
  for (const char* name : {"red_mug.png", "blue_shirt.png", "green_bottle.png", "yellow_lamp.png"})
    pictures.emplace_back(name, plm_test::loadPicture(plm_test::exampleShot(name)));
  // JPEG coding shifts pixel values a little, so this picture also compares the two on ground that
  // is no longer one exact colour.
  pictures.emplace_back("red mug as JPEG", plm_test::jpegRoundTrip(redMug(), kShopJpegQuality));
  for (const auto& named : pictures) {
    SCOPED_TRACE(named.first);
    // Stops at a shot that gave no pixels, before its buffer is handed on.
    ASSERT_FALSE(named.second.empty());
    ColourAnalyser analyser;
    const Picture& p = named.second;
    const ColourAnalysis result = analyser.analysePixels(p.bytes.data(), p.width, p.height, p.bytesPerPixel);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(describe(result), libraryAnswer(p));
    // The analyser was built without options, so this also pins the default mode.
    EXPECT_EQ(result.mode, BackgroundMode::kFirst);
  }
}

TEST(ColourAnalyser, ProductShotsAsShopsStoreThemAreRedWithBorderMode) {
  const Picture mug = redMug();
  ASSERT_FALSE(mug.empty());
  plm_test::TempDir dir;
  const std::string jpeg = dir.file("red_mug.jpg");
  const std::string cut = dir.file("red_mug_cut_out.png");
  ASSERT_TRUE(plm_test::writeJpegFile(jpeg, mug, kShopJpegQuality));
  ASSERT_TRUE(plm_test::writePngFile(cut, plm_test::cutOut(mug, 255, 255, 255)));

  // Built without options, this analyser runs in first mode on the exact shot. Its background
  // count is the yardstick for both stored forms below.
  ColourAnalyser original;
  const ColourAnalysis reference = original.analyseFile(plm_test::exampleShot("red_mug.png"));
  ASSERT_TRUE(reference.ok);
  for (const std::string& file : {jpeg, cut}) {
    SCOPED_TRACE(file);
    ColourAnalyser analyser(plm_toolkit::BackgroundOptions{BackgroundMode::kBorder});
    const ColourAnalysis result = analyser.analyseFile(file);
    ASSERT_TRUE(result.ok) << result.error;
    EXPECT_EQ(topColour(result).name, "red") << describe(result);
    // White must be absent from the whole list, not just from the top: ground left over at a small
    // share would fail here.
    for (const plm_toolkit::MainColour& colour : result.colours) EXPECT_NE(colour.name, "white") << describe(result);
    // The ground is background within a few dozen pixels of the exact shot
    // (whose enclosed handle hole border mode counts).
    EXPECT_NEAR(result.backgroundPixels, reference.backgroundPixels, 600) << describe(result);
  }
}

TEST(ColourAnalyser, UnreadableInputsSayWhy) {
  plm_test::TempDir dir;
  ColourAnalyser analyser;
  const ColourAnalysis missing = analyser.analyseFile(dir.file("missing.png"));
  EXPECT_FALSE(missing.ok);
  // rfind with position 0 looks for the text at the start alone, so this is a prefix test. The
  // reason after the colon is left open.
  EXPECT_EQ(missing.error.rfind("cannot read image '" + dir.file("missing.png") + "': ", 0), 0u) << missing.error;

  // Two pixels of two bytes fill the four bytes exactly, so the pixel size is the one thing wrong
  // with this input.
  const unsigned char grey[] = {1, 2, 3, 4};
  const ColourAnalysis twoBytes = analyser.analysePixels(grey, 2, 1, 2);
  EXPECT_FALSE(twoBytes.ok);
  EXPECT_FALSE(twoBytes.error.empty());
}

// Takes the swatch of each box back to HSV and asks the library's own records whether they hold
// it, so the toolkit's table and the library's check are tested against each other.
TEST(ColourAnalyser, EverySwatchIsAColourOfItsName) {
  const ColourAnalyser analyser;
  PLMImageIndexing fresh;
  int records = 0;
  const PLMReferenceColor* table = fresh.getColorArray(records);
  for (const plm_toolkit::ColourBox& box : analyser.table()) {
    SCOPED_TRACE(box.name);
    const std::optional<plm_toolkit::Rgb8> swatch = analyser.swatchOf(box.name);
    ASSERT_TRUE(swatch.has_value());
    float h, s, v;
    // The swatch has been rounded to bytes, so what is tested is the colour as it would be shown,
    // not the exact centre of the box.
    VyxConvertFloatRGBToFloatHSV(swatch->r / 255.0f, swatch->g / 255.0f, swatch->b / 255.0f, &h, &s, &v);
    bool inItsBox = false;
    // One name may have several records, so it is enough that one of them holds the swatch.
    for (int i = 0; i < records; ++i)
      inItsBox = inItsBox || (table[i].Name == box.name.c_str() && table[i].checkColorHSVDistance(h, s, v));
    EXPECT_TRUE(inItsBox) << int(swatch->r) << " " << int(swatch->g) << " " << int(swatch->b);
  }
  EXPECT_FALSE(analyser.swatchOf("unknown").has_value());
  // Hue runs from 0 to 1, so 2/3 of the circle is 240 degrees, pure blue. Red and green cannot be
  // negative, so a sum of 0 means both are 0.
  const plm_toolkit::Rgb8 blue = plm_toolkit::hsvToRgb(2.0f / 3.0f, 1.0f, 1.0f);
  EXPECT_EQ(blue.r + blue.g, 0);
  EXPECT_EQ(blue.b, 255);
}
