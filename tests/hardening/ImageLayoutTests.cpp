// Photos arrive in every layout PNG and JPEG allow: 16-bit, palette (with and
// without transparency), grey, grey with alpha, interlaced, CMYK. Read from
// their files, each indexes exactly as the same picture handed over in memory
// as 8-bit RGB (lossless layouts), or finds the picture's colour (JPEG).
// Paths with spaces and non-ASCII characters work everywhere.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "PLMImageIndexing.h"
#include "PLMImageProfile.h"
#include "StripCollector.h"
#include "TestSupport.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPixelImage.h"
#include "VyxPixelStrips.h"
#include "VyxPolyPolygon2D.h"
#include "VyxUnicodeString.h"

namespace {

using plm_hardening::Picture;
using plm_hardening::PngLayout;
using plm_hardening::Rgb;

// Writes small block pictures to a temporary folder, reads them back through the indexing, strip
// and profile code, and compares the outcome with a reference. indexFile and indexInMemory run a
// fresh indexer each and hand it to outcomeOf, which copies the counters and the colour table out,
// so that expectSameOutcome can compare two runs after their indexers are gone. Lossless layouts
// must match exactly, JPEG only has to find enough pixels of one colour, and the header test sets
// the announced layout against the one a full strip read reports. The tests share constants and
// helpers but no files or mutable state.
constexpr Rgb kWhite = {255, 255, 255};
constexpr Rgb kRed = {255, 0, 0};
constexpr Rgb kBlue = {0, 0, 255};
constexpr Rgb kBlack = {0, 0, 0};
constexpr Rgb kMidGrey = {128, 128, 128};

// What a run leaves: the counters and the table, name and count per record.
struct RunOutcome {
  // The -1 defaults mean "not filled in"; outcomeOf overwrites all three.
  int result = -1;
  int pixels = -1;
  int processed = -1;
  // Kept in the indexer's own order, so two tables with the same colours in a different order do
  // not compare equal.
  std::vector<std::pair<std::string, int>> table;
};

RunOutcome outcomeOf(PLMImageIndexing& indexer, int result) {
  RunOutcome outcome;
  outcome.result = result;
  outcome.pixels = indexer._NbPixels;
  outcome.processed = indexer._NbProcessedPixels;
  // Names are copied into std::string here because the table belongs to the indexer, which its
  // caller destroys on return.
  for (int i = 0; i < indexer._NbCol; ++i)
    outcome.table.emplace_back(indexer._TabCol[i].Name.ConvertToChar(), indexer._TabCol[i].Count);
  return outcome;
}

RunOutcome indexFile(const std::string& path) {
  PLMImageIndexing indexer;
  const int result = indexer.runColorIndexing(VyxUnicodeString(path.c_str()));
  return outcomeOf(indexer, result);
}

RunOutcome indexInMemory(const Picture& picture) {
  // Modify gets a pointer into this copy and is told never to free it, so the vector keeps
  // ownership. It is declared before the image and therefore destroyed after it.
  std::vector<unsigned char> bytes = picture.rgb;
  VyxPixelImage image(picture.width, picture.height, VyxPixelImageFormatRGB);
  image.Modify(picture.width, picture.height, VyxPixelImageFormatRGB, bytes.data(), VyxDeallocatePixelsNever);
  PLMImageIndexing indexer;
  const int result = indexer.runColorIndexing(&image);
  return outcomeOf(indexer, result);
}

void expectSameOutcome(const RunOutcome& got, const RunOutcome& want, const std::string& name) {
  // EXPECT rather than ASSERT, so one differing field does not hide the others; the name tells
  // which layout failed.
  EXPECT_EQ(got.result, want.result) << name;
  EXPECT_EQ(got.pixels, want.pixels) << name;
  EXPECT_EQ(got.processed, want.processed) << name;
  EXPECT_EQ(got.table, want.table) << name;
}

TEST(ImageLayouts, EveryLosslessLayoutIndexesLikeRgbInMemory) {
  struct Case {
    const char* name;
    PngLayout layout;
  };
  const Case kCases[] = {
      {"RGB 8-bit", PngLayout::kRgb8},
      {"RGB 16-bit", PngLayout::kRgb16},
      {"RGBA 8-bit", PngLayout::kRgba8},
      {"palette", PngLayout::kPalette},
      {"palette with a transparent entry", PngLayout::kPaletteWithTransparency},
      {"grey 8-bit", PngLayout::kGrey8},
      {"grey 16-bit", PngLayout::kGrey16},
      {"grey with alpha", PngLayout::kGreyAlpha8},
      {"interlaced RGB", PngLayout::kInterlacedRgb8},
  };
  const Picture colour = plm_hardening::blocksPicture(kWhite, kRed, kBlue);
  // All three colours have equal red, green and blue, so a single grey channel can hold this
  // picture without loss. The colour picture could not survive a grey layout.
  const Picture grey = plm_hardening::blocksPicture(kWhite, kBlack, kMidGrey);
  const RunOutcome colourWanted = indexInMemory(colour);
  const RunOutcome greyWanted = indexInMemory(grey);
  // The references are checked first: if both sides processed nothing, the comparisons below would
  // agree without proving anything.
  ASSERT_EQ(colourWanted.result, 0);
  ASSERT_GT(colourWanted.processed, 0);
  ASSERT_GT(greyWanted.processed, 0);

  plm_test::TempDir dir;
  for (const Case& c : kCases) {
    // One flag picks both the picture written and the outcome wanted; the two must stay paired, or
    // a grey file would be held against the colour reference.
    const bool isGrey = plm_hardening::isGreyLayout(c.layout);
    const std::string path = dir.file(std::string(c.name) + ".png");
    ASSERT_TRUE(plm_hardening::writePng(path, isGrey ? grey : colour, c.layout)) << c.name;
    expectSameOutcome(indexFile(path), isGrey ? greyWanted : colourWanted, c.name);
  }
}

// JPEG changes colours slightly (most near the blocks' edges, where ground
// pixels then count too), so the check is that nearly all pixels of the two
// blocks land in their colour: grey read as RGB, CMYK inks turned to RGB.
TEST(ImageLayouts, JpegLayoutsFindTheirColour) {
  // Two blocks of 8 x 8 pixels make 128; nine tenths of that in integer arithmetic is 1152 / 10 =
  // 115, the fewest pixels accepted.
  constexpr int kBlockPixels = 2 * 8 * 8;
  constexpr int kNearlyAll = kBlockPixels * 9 / 10;
  struct Case {
    const char* name;
    plm_hardening::JpegLayout layout;
    Rgb block;
    const char* colour;
  };
  const Case kCases[] = {
      {"RGB JPEG", plm_hardening::JpegLayout::kRgb, kRed, "red"},
      {"grey JPEG", plm_hardening::JpegLayout::kGrey, kBlack, "black"},
      {"CMYK JPEG (Adobe)", plm_hardening::JpegLayout::kCmykAdobe, kRed, "red"},
  };
  plm_test::TempDir dir;
  for (const Case& c : kCases) {
    // The same colour goes into both blocks, so a single colour query covers all 128 block pixels.
    const Picture picture = plm_hardening::blocksPicture(kWhite, c.block, c.block);
    const std::string path = dir.file(std::string(c.name) + ".jpg");
    ASSERT_TRUE(plm_hardening::writeBytes(path, plm_hardening::encodeJpeg(picture, c.layout))) << c.name;
    PLMImageIndexing indexer;
    ASSERT_EQ(indexer.runColorIndexing(VyxUnicodeString(path.c_str())), 0) << c.name;
    EXPECT_EQ(indexer._NbPixels, picture.width * picture.height) << c.name;
    // Starting from zero makes a query that fills in nothing fail the lower bound of 115.
    int count = 0;
    int processed = 0;
    int pixels = 0;
    indexer.getStatForColor(VyxUnicodeString(c.colour), count, processed, pixels);
    EXPECT_GE(count, kNearlyAll) << c.name;
    // The upper bound is the processed count and not 128, because tinted ground pixels at the
    // edges may be counted as well.
    EXPECT_LE(count, processed) << c.name;
  }
}

// The layout told from a file's header is the one the strip read starts
// with, for every PNG layout, JPEG kind and EXIF orientation, so that a
// reader can decline a picture before reading it; a file without a header
// that reads tells none.
TEST(ImageLayouts, TheHeaderTellsTheLayoutTheStripReadStartsWith) {
  // The colour picture serves the grey layouts here too: only size, bytes per pixel and
  // orientation are compared, never pixel values.
  const Picture colour = plm_hardening::blocksPicture(kWhite, kRed, kBlue);
  plm_test::TempDir dir;
  std::vector<std::string> images;
  for (PngLayout layout : {PngLayout::kRgb8, PngLayout::kRgb16, PngLayout::kRgba8, PngLayout::kPalette,
                           PngLayout::kPaletteWithTransparency, PngLayout::kGrey8, PngLayout::kGrey16,
                           PngLayout::kGreyAlpha8, PngLayout::kInterlacedRgb8}) {
    // The enum's number keeps names distinct within one format; the extension keeps PNG and JPEG
    // files with the same number apart.
    images.push_back(dir.file("layout " + std::to_string(static_cast<int>(layout)) + ".png"));
    ASSERT_TRUE(plm_hardening::writePng(images.back(), colour, layout)) << images.back();
  }
  for (plm_hardening::JpegLayout layout :
       {plm_hardening::JpegLayout::kRgb, plm_hardening::JpegLayout::kGrey, plm_hardening::JpegLayout::kCmykAdobe,
        plm_hardening::JpegLayout::kProgressive}) {
    images.push_back(dir.file("layout " + std::to_string(static_cast<int>(layout)) + ".jpg"));
    ASSERT_TRUE(plm_hardening::writeBytes(images.back(), plm_hardening::encodeJpeg(colour, layout))) << images.back();
  }
  const std::vector<unsigned char> jpeg = plm_hardening::encodeJpeg(colour, plm_hardening::JpegLayout::kRgb);
  // EXIF defines orientations 1 to 8. The last argument alternates with them, false for odd and
  // true for even, so each value is tried with four orientations.
  for (int orientation = 1; orientation <= 8; ++orientation) {
    images.push_back(dir.file("orientation " + std::to_string(orientation) + ".jpg"));
    ASSERT_TRUE(plm_hardening::writeBytes(images.back(),
                                          plm_hardening::withExifOrientation(jpeg, orientation, orientation % 2 == 0)));
  }
  for (const std::string& path : images) {
    // Declared inside the loop, so values left by the previous file cannot make this one pass.
    VyxPixelStripLayout told;
    ASSERT_TRUE(VyxReadImageStripLayout(VyxString(path.c_str()), told)) << path;
    plm_test::StripCollector read(4);
    // Used only for the failure message, to show why the strip read refused the file.
    VyxString reason;
    ASSERT_TRUE(VyxReadImageStrips(VyxString(path.c_str()), read, &reason)) << path << ": " << reason.ConvertToChar();
    EXPECT_EQ(told.width, read.width) << path;
    EXPECT_EQ(told.height, read.height) << path;
    EXPECT_EQ(told.bytesPerPixel, read.bytesPerPixel) << path;
    EXPECT_EQ(told.orientation, read.orientation) << path;
  }

  const std::string text = dir.file("notes.png");
  ASSERT_TRUE(plm_hardening::writeBytes(text, {'n', 'o', 't', 'e', 's', '\n', 0, 0, 0}));
  const std::string cutPng = dir.file("cut.png");
  // These 14 bytes are the 8-byte PNG signature, a chunk length of 13 and the first half of the
  // chunk's type, so the file looks like PNG but gives no dimensions.
  ASSERT_TRUE(plm_hardening::writeBytes(cutPng, {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H'}));
  const std::string cutJpeg = dir.file("cut.jpg");
  // Needs an encoded picture of at least 40 bytes; the copy starts as a real JPEG and then breaks
  // off.
  ASSERT_TRUE(plm_hardening::writeBytes(cutJpeg, std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 40)));
  // The last two cases are a file that does not exist and the temporary folder itself.
  for (const std::string& path : {text, cutPng, cutJpeg, dir.file("missing.png"), dir.path()}) {
    VyxPixelStripLayout told;
    EXPECT_FALSE(VyxReadImageStripLayout(VyxString(path.c_str()), told)) << path;
  }
}

// A square section, to have a real picture to save and sign.
void addSquare(VyxPolyPolygon2D& polygon) {
  // One face with one loop; the first corner is not repeated at the end.
  VyxPolyLoop2D* loop = polygon.AddLoop(polygon.AddFace());
  polygon.AddVertex(loop, VyxMathPoint2D(0, 0));
  polygon.AddVertex(loop, VyxMathPoint2D(10, 0));
  polygon.AddVertex(loop, VyxMathPoint2D(10, 10));
  polygon.AddVertex(loop, VyxMathPoint2D(0, 10));
}

TEST(ImageLayouts, PathsWithSpacesAndNonAsciiCharactersWorkEverywhere) {
  plm_test::TempDir dir;
  // "dossier d'été" and "photo ü 1.png", in UTF-8.
  const std::string folder = dir.file("dossier d'\xc3\xa9t\xc3\xa9");
  ASSERT_EQ(mkdir(folder.c_str(), 0755), 0);
  // A hex escape runs on through every hex digit after it; the space after \xbc keeps the 1 out of
  // the escape.
  const std::string photo = folder + "/photo \xc3\xbc 1.png";
  const Picture picture = plm_hardening::blocksPicture(kWhite, kRed, kBlue);
  ASSERT_TRUE(plm_hardening::writePng(photo, picture, PngLayout::kRgb8));

  // The in-memory run involves no path, so it shows what the indexing must give whatever the file
  // is called.
  expectSameOutcome(indexFile(photo), indexInMemory(picture), "indexing");

  PLMImageIndexing learner;
  // Read before learning, as getHSVThreshold changes the table in place. Index 7 is used as the
  // red entry, so it depends on the table's order.
  const float untouchedMaxS = learner._TabCol[7].MaxS;
  learner.getHSVThreshold(VyxUnicodeString("red"), VyxUnicodeString(photo.c_str()));
  EXPECT_EQ(learner._NbPixels, picture.width * picture.height);
  EXPECT_NE(learner._TabCol[7].MaxS, untouchedMaxS) << "the red samples widened the box";

  VyxPolyPolygon2D square;
  addSquare(square);
  PLMImageProfile profile;
  // The section is framed, outlined and filled in this order before it is saved, since the
  // signature below is computed from the saved file.
  profile.Reframe(square);
  profile.drawContourInImage(square);
  profile.fillSection();
  const std::string section = folder + "/coupe \xc3\xa9t\xc3\xa9.png";
  ASSERT_EQ(profile.save(VyxUnicodeString(section.c_str()), PLM_SAVE_RGBA), 0);
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;
  profile.drop2DSignatureKRV(VyxUnicodeString(section.c_str()), VyxUnicodeString("\xc3\xa9tiquette"),
                             VyxUnicodeString(""), labels, signatures);
  // ASSERT, because the element accesses below need exactly one entry in each list.
  ASSERT_EQ(labels.Size(), 1);
  ASSERT_EQ(signatures.Size(), 1);
  // Compared byte for byte, so a label converted to another encoding on the way would fail.
  EXPECT_EQ(std::string(labels[0].ConvertToChar()), "\xc3\xa9tiquette");
  EXPECT_GT(signatures[0].GetLengthInChar(), 0);
}

}  // namespace
