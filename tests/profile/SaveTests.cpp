// Writing the raster as PNG, read back through the host's pixel image.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "SectionFixtures.h"
#include "TestSupport.h"
#include "VyxPixelImage.h"

using namespace plm_test;
using namespace plm_profile;

namespace {

// Saves profiles to a temporary folder and reads the files back into colour words, so that a saved
// raster can be compared with the one in memory. readBack turns three- and four-byte images into
// the same form, which lets one comparison serve every mode. The return value of save is checked
// beside the file itself: 0 for success, 1000 when there is no raster to write, or the writer's
// own code.
struct ReadBack {
  bool ok = false;
  int bitsPerPixel = 0;
  int width = 0;
  int height = 0;
  std::vector<unsigned int> words;  // as colour words, alpha 0xFF when the file has none
};

ReadBack readBack(const std::string& path) {
  ReadBack result;
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0);
  // An image that cannot be opened gives ok = false and no words. Callers check ok first, and one
  // test uses it to show that no file exists.
  if (!image) return result;
  result.ok = true;
  result.bitsPerPixel = image->GetBitsPerPixel();
  image->GetSize(result.width, result.height);
  const int bytes = result.bitsPerPixel / 8;
  const unsigned char* pixels = image->GetPixels();
  for (int i = 0; i < result.width * result.height; ++i) {
    // The pixels are read as one continuous run, with no padding between rows: at three bytes
    // each, pixel 200 starts at byte 600.
    const unsigned char* p = pixels + i * bytes;
    const unsigned int alpha = bytes == 4 ? p[3] : 0xFFu;
    // Byte 0 goes into the lowest eight bits, so 56 34 12 FF becomes 0xFF123456. The alpha is
    // unsigned, as shifting 0xFF by 24 would not fit a signed int.
    result.words.push_back(p[0] | (p[1] << 8) | (p[2] << 16) | (alpha << 24));
  }
  // The words have been copied by now, so nothing in the result points into the image that is
  // given up here.
  image->Release();
  return result;
}

// A filled section with a hole and a few foreign words, so that every byte
// of a word is checked.
void paintTestSection(PLMImageProfile& profile) {
  VyxPolyPolygon2D polygon;
  addRectangleWithHole(polygon);
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
  // These words are set after the fill, which would otherwise paint over them. They sit at the
  // first pixel, the end of the first row and the last pixel, and the three different bytes of the
  // first one reveal swapped channels.
  profile._Pixels[0] = 0xFF123456u;
  profile._Pixels[199] = 0xFF0000FFu;
  profile._Pixels[39999] = 0xFF00FF00u;
}

TEST(Save, EveryModeWritesTheColours) {
  struct Case {
    const char* name;
    int mode;
    int bitsPerPixel;
  };
  // Only mode 1 keeps the fourth byte. Values on both sides of the known modes must behave like
  // mode 0.
  const Case kCases[] = {
      {"mode 1: four bytes", 1, 32},
      {"mode 0: three bytes", 0, 24},
      {"mode 2 as mode 0", 2, 24},
      {"mode -1 as mode 0", -1, 24},
  };
  TempDir folder;
  for (const Case& c : kCases) {
    PLMImageProfile profile;
    paintTestSection(profile);
    // The snapshot serves twice: it shows that saving does not alter the raster, and it is what
    // the file must contain. It also holds for three bytes, because readBack supplies 0xFF for the
    // alpha that was dropped.
    const std::vector<unsigned int> before = rasterOf(profile);
    const std::string path = folder.file(std::string("section") + std::to_string(c.mode) + ".png");
    EXPECT_EQ(profile.save(VyxUnicodeString(path.c_str()), c.mode), 0) << c.name;
    EXPECT_EQ(rasterOf(profile), before) << c.name << ": the raster is left alone";

    const ReadBack image = readBack(path);
    ASSERT_TRUE(image.ok) << c.name;
    EXPECT_EQ(image.bitsPerPixel, c.bitsPerPixel) << c.name;
    EXPECT_EQ(image.width, 200) << c.name;
    EXPECT_EQ(image.height, 200) << c.name;
    EXPECT_EQ(image.words, before) << c.name;
  }
}

TEST(Save, FreshProfileIsLightGreyAndTwoSavesAgree) {
  TempDir folder;
  PLMImageProfile profile;
  const std::string first = folder.file("first.png");
  const std::string second = folder.file("second.png");
  ASSERT_EQ(profile.save(VyxUnicodeString(first.c_str()), PLM_SAVE_RGBA), 0);
  ASSERT_EQ(profile.save(VyxUnicodeString(second.c_str()), PLM_SAVE_RGBA), 0);
  const ReadBack a = readBack(first);
  const ReadBack b = readBack(second);
  ASSERT_TRUE(a.ok && b.ok);
  EXPECT_EQ(a.words, std::vector<unsigned int>(40000, 0xFFCCCCCCu));
  // The decoded pixels are compared, not the bytes of the two files.
  EXPECT_EQ(b.words, a.words);
}

TEST(Save, EmptyRasterGives1000AndWritesNothing) {
  TempDir folder;
  const std::string path = folder.file("empty.png");
  const VyxUnicodeString target(path.c_str());

  PLMImageProfile zeroWidth;
  zeroWidth._Width = 0;
  PLMImageProfile zeroHeight;
  zeroHeight._Height = 0;
  PLMImageProfile bare;
  delete[] bare._Pixels;
  bare._Pixels = nullptr;
  // All three kinds of empty raster share one target path, so a file written by any of these six
  // calls would be found by the check after the loop.
  for (int mode : {0, 1}) {
    EXPECT_EQ(zeroWidth.save(target, mode), 1000);
    EXPECT_EQ(zeroHeight.save(target, mode), 1000);
    EXPECT_EQ(bare.save(target, mode), 1000);
  }
  EXPECT_FALSE(readBack(path).ok) << "no file is written";
}

TEST(Save, WriterFailureIsPassedOn) {
  PLMImageProfile profile;
  TempDir folder;
  // The subfolder does not exist and save must not create it. The writer's code has to come
  // through unchanged in both modes.
  const std::string path = folder.file("missing/section.png");
  EXPECT_EQ(profile.save(VyxUnicodeString(path.c_str()), PLM_SAVE_RGBA), VyxWriteNoFolder);
  EXPECT_EQ(profile.save(VyxUnicodeString(path.c_str()), PLM_SAVE_RGB), VyxWriteNoFolder);
}

}  // namespace
