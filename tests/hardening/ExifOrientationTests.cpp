// Phones store a photo as the sensor saw it and tag how to turn it. Every
// answer must be about the picture as shown: the eight EXIF orientations,
// in both TIFF byte orders, turn a small fixture with four told-apart
// corners into the shown layout, and the indexer's background is the shown
// first pixel.
#include <cstdlib>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "PLMImageIndexing.h"
#include "TestSupport.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPixelImage.h"
#include "VyxUnicodeString.h"

namespace {

using plm_hardening::Picture;
using plm_hardening::Rgb;

constexpr int kBlock = 8;
constexpr int kStoredWidth = 3 * kBlock;
constexpr int kStoredHeight = 2 * kBlock;
constexpr int kTolerance = 24;

enum Corner { kRed, kGreen, kBlue, kBlack };
const Rgb kCornerColours[] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {0, 0, 0}};

// 24 x 16 stored: red top left, green top right, blue bottom left, black
// bottom right, white between; blocks aligned with JPEG's, so they stay flat.
Picture storedPicture() {
  Picture picture;
  picture.width = kStoredWidth;
  picture.height = kStoredHeight;
  picture.rgb.assign(size_t(kStoredWidth) * kStoredHeight * 3, 255);
  for (int y = 0; y < kStoredHeight; ++y) {
    for (int x = 0; x < kStoredWidth; ++x) {
      const bool left = x < kBlock, right = x >= kStoredWidth - kBlock, top = y < kBlock;
      if (!left && !right) continue;
      const Rgb colour = kCornerColours[top ? (left ? kRed : kGreen) : (left ? kBlue : kBlack)];
      unsigned char* p = &picture.rgb[(size_t(y) * kStoredWidth + x) * 3];
      p[0] = colour.r, p[1] = colour.g, p[2] = colour.b;
    }
  }
  return picture;
}

bool near(const unsigned char* pixel, Rgb colour) {
  return std::abs(pixel[0] - colour.r) <= kTolerance && std::abs(pixel[1] - colour.g) <= kTolerance &&
         std::abs(pixel[2] - colour.b) <= kTolerance;
}

// Where each stored corner is seen, from the tag's definition: which side of
// the shown picture holds the stored row 0, and which the stored column 0.
struct Shown {
  int orientation;
  int width, height;
  Corner topLeft, topRight, bottomLeft, bottomRight;
};
const Shown kShown[] = {
    {1, 24, 16, kRed, kGreen, kBlue, kBlack},  // row 0 top, column 0 left
    {2, 24, 16, kGreen, kRed, kBlack, kBlue},  // row 0 top, column 0 right
    {3, 24, 16, kBlack, kBlue, kGreen, kRed},  // row 0 bottom, column 0 right
    {4, 24, 16, kBlue, kBlack, kRed, kGreen},  // row 0 bottom, column 0 left
    {5, 16, 24, kRed, kBlue, kGreen, kBlack},  // row 0 left, column 0 top
    {6, 16, 24, kBlue, kRed, kBlack, kGreen},  // row 0 right, column 0 top
    {7, 16, 24, kBlack, kGreen, kBlue, kRed},  // row 0 right, column 0 bottom
    {8, 16, 24, kGreen, kBlack, kRed, kBlue},  // row 0 left, column 0 bottom
};

TEST(ExifOrientation, EachOrientationGivesThePictureAsShown) {
  const std::vector<unsigned char> jpeg = plm_hardening::encodeJpeg(storedPicture(), plm_hardening::JpegLayout::kRgb);
  for (const Shown& shown : kShown) {
    for (bool bigEndian : {false, true}) {
      const std::vector<unsigned char> tagged = plm_hardening::withExifOrientation(jpeg, shown.orientation, bigEndian);
      const std::string name = "orientation " + std::to_string(shown.orientation) + (bigEndian ? ", MM" : ", II");
      VyxPixelImage* image = VyxPixelImage::CreateFromMemory(tagged.data(), tagged.size(), nullptr);
      ASSERT_NE(image, nullptr) << name;
      int width = 0, height = 0;
      image->GetSize(width, height);
      EXPECT_EQ(width, shown.width) << name;
      EXPECT_EQ(height, shown.height) << name;
      const unsigned char* pixels = image->GetPixels();
      auto at = [&](int x, int y) { return pixels + (size_t(y) * width + x) * 3; };
      // Corner blocks' centres, clear of JPEG's ringing at the edges.
      const int in = kBlock / 2, farX = width - 1 - kBlock / 2, farY = height - 1 - kBlock / 2;
      EXPECT_TRUE(near(at(in, in), kCornerColours[shown.topLeft])) << name << ": top left";
      EXPECT_TRUE(near(at(farX, in), kCornerColours[shown.topRight])) << name << ": top right";
      EXPECT_TRUE(near(at(in, farY), kCornerColours[shown.bottomLeft])) << name << ": bottom left";
      EXPECT_TRUE(near(at(farX, farY), kCornerColours[shown.bottomRight])) << name << ": bottom right";
      image->Release();
    }
  }
}

// A tag that cannot be trusted leaves the pixels as stored.
TEST(ExifOrientation, DamagedOrMeaninglessTagsLeaveThePixelsAsStored) {
  const std::vector<unsigned char> jpeg = plm_hardening::encodeJpeg(storedPicture(), plm_hardening::JpegLayout::kRgb);
  std::vector<unsigned char> outOfRange = plm_hardening::withExifOrientation(jpeg, 9, true);
  std::vector<unsigned char> zero = plm_hardening::withExifOrientation(jpeg, 0, false);
  std::vector<unsigned char> directoryBeyond = plm_hardening::withExifOrientation(jpeg, 6, true);
  directoryBeyond[2 + 4 + 6 + 4 + 2] = 0x7F;  // first directory offset far past the block
  std::vector<unsigned char> badByteOrder = plm_hardening::withExifOrientation(jpeg, 6, true);
  badByteOrder[2 + 4 + 6] = 'X';
  for (const std::vector<unsigned char>* bytes : {&outOfRange, &zero, &directoryBeyond, &badByteOrder}) {
    VyxPixelImage* image = VyxPixelImage::CreateFromMemory(bytes->data(), bytes->size(), nullptr);
    ASSERT_NE(image, nullptr);
    int width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_EQ(width, kStoredWidth);
    EXPECT_TRUE(near(image->GetPixels(), kCornerColours[kRed]));
    image->Release();
  }
}

// Shown upright, the photo has a white ground (its first pixel) and a red
// product; stored upside down, its first stored pixel is red, and read as
// stored it indexes as a white product on red.
TEST(ExifOrientation, IndexingTakesTheBackgroundFromTheShownFirstPixel) {
  // White, with a red quarter at the stored top left: shown, the bottom right.
  Picture stored = plm_hardening::blocksPicture({255, 255, 255}, {255, 255, 255}, {255, 255, 255});
  for (int y = 0; y < stored.height / 2; ++y) {
    for (int x = 0; x < stored.width / 2; ++x) {
      unsigned char* p = &stored.rgb[(size_t(y) * stored.width + x) * 3];
      p[1] = p[2] = 0;
    }
  }
  const std::vector<unsigned char> jpeg = plm_hardening::encodeJpeg(stored, plm_hardening::JpegLayout::kRgb);
  plm_test::TempDir dir;
  for (int orientation : {1, 3}) {
    const std::string path = dir.file("photo " + std::to_string(orientation) + ".jpg");
    ASSERT_TRUE(plm_hardening::writeBytes(path, plm_hardening::withExifOrientation(jpeg, orientation, false)));
    PLMImageIndexing indexer;
    ASSERT_EQ(indexer.runColorIndexing(VyxUnicodeString(path.c_str())), 0);
    VyxListValVyxUnicodeString names, percentages;
    indexer.getMainColors(names, percentages);
    ASSERT_GT(names.Size(), 0) << orientation;
    EXPECT_STREQ(names[0].ConvertToChar(), orientation == 3 ? "red" : "white") << orientation;
  }
}

}  // namespace
