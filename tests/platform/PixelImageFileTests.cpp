// Opening image files: what cannot be read gives null and one line saying
// why; the format comes from the bytes; the shared photographs all open.
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VyxPixelImage.h"

namespace {

// The stream is a temporary, so it is closed and flushed when the statement ends and the file is
// complete on return. The open is not checked here; a failed write shows up later as a wrong
// failure line.
void writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// Binary mode keeps the bytes as they are. A file that cannot be opened gives an empty vector, so
// callers that slice the result must check it first.
std::vector<unsigned char> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// "" when the image opened (and was released), otherwise the failure line.
std::string openFailure(const std::string& path) {
  // The reason is only read when no image came back. An opened image is released at once, so the
  // caller has nothing to free.
  VyxString reason;
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0, &reason);
  if (!image) return reason.ConvertToChar();
  image->Release();
  return std::string();
}

// A small valid PNG, made by the writer under test (its round trip is
// checked in the write tests).
std::vector<unsigned char> smallPng(const plm_test::TempDir& dir) {
  // 6 x 4 pixels of three bytes make 72 bytes, all 77. The vector is declared before the image and
  // so outlives it, which matters because the image is told never to free these pixels.
  std::vector<unsigned char> pixels(6 * 4 * 3, 77);
  VyxPixelImage image(6, 4, VyxPixelImageFormatRGB);
  image.Modify(6, 4, VyxPixelImageFormatRGB, pixels.data(), VyxDeallocatePixelsNever);
  const std::string path = dir.file("small.png");
  EXPECT_EQ(image.WriteToFile("PNG", path.c_str()), VyxWriteOK);
  return readWhole(path);
}

TEST(PixelImageFile, UnreadableFilesGiveNullAndAReason) {
  plm_test::TempDir dir;
  const std::vector<unsigned char> png = smallPng(dir);
  // Stops here if the PNG could not be made, because the slices below would step past the end of
  // an empty vector.
  ASSERT_FALSE(png.empty());
  // The folder carries a .png name, so the name alone cannot explain the refusal.
  ASSERT_EQ(mkdir(dir.file("folder.png").c_str(), 0777), 0);
  writeFile(dir.file("empty.png"), {});
  writeFile(dir.file("text.png"), {'h', 'e', 'l', 'l', 'o', '\n'});
  writeFile(dir.file("gif.png"), {'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0, 0, 0, 0});
  writeFile(dir.file("bmp.jpg"), {'B', 'M', 0x46, 0, 0, 0, 0, 0, 0, 0, 0x36, 0, 0, 0});
  // A PNG signature has eight bytes. With seven the format is not recognised, so the reason
  // differs from that of the truncated file below, whose signature is whole.
  writeFile(dir.file("seven signature bytes.png"), std::vector<unsigned char>(png.begin(), png.begin() + 7));
  writeFile(dir.file("truncated.png"), std::vector<unsigned char>(png.begin(), png.begin() + png.size() / 2));
  struct Case {
    const char* name;
    std::string path;
    const char* reason;
  };
  const Case kCases[] = {
      {"missing file", dir.file("missing.png"), "cannot open: No such file or directory"},
      {"missing folder", dir.file("nowhere/x.png"), "cannot open: No such file or directory"},
      {"empty path", "", "cannot open: No such file or directory"},
      {"folder", dir.file("folder.png"), "is a folder"},
      {"empty file", dir.file("empty.png"), "empty file"},
      {"text", dir.file("text.png"), "not a PNG or JPEG file"},
      {"GIF named .png", dir.file("gif.png"), "not a PNG or JPEG file"},
      {"BMP named .jpg", dir.file("bmp.jpg"), "not a PNG or JPEG file"},
      {"PNG signature cut short", dir.file("seven signature bytes.png"), "not a PNG or JPEG file"},
      {"truncated PNG", dir.file("truncated.png"), "truncated or corrupt PNG data"},
  };
  // Each path is tried twice, since the result must be null whether or not the caller asks for a
  // reason. The release keeps an unexpected image from leaking after the failed check.
  for (const Case& c : kCases) {
    EXPECT_EQ(openFailure(c.path), c.reason) << c.name;
    // The form the library uses, without a reason.
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(c.path.c_str(), VyxReadOnly, 0);
    EXPECT_EQ(image, nullptr) << c.name;
    if (image) image->Release();
  }
}

TEST(PixelImageFile, UnreadablePermissionsGiveTheSystemReason) {
  // Permission bits do not stop root, so the open would succeed and the test would fail for no
  // good reason.
  if (geteuid() == 0) GTEST_SKIP() << "root reads any file";
  plm_test::TempDir dir;
  const std::string path = dir.file("locked.png");
  writeFile(path, smallPng(dir));
  // The mode is cleared only after writing, as the file could not be opened for writing otherwise.
  ASSERT_EQ(chmod(path.c_str(), 0), 0);
  EXPECT_EQ(openFailure(path), "cannot open: Permission denied");
}

TEST(PixelImageFile, FormatComesFromTheBytesNotTheName) {
  plm_test::TempDir dir;
  const std::vector<unsigned char> png = smallPng(dir);
  // The same PNG bytes appear under a misleading extension, under none, and with PNG in the middle
  // of the name.
  const std::string kNames[] = {"photo.jpg", "no extension", "UPPER.PNG.txt"};
  for (const std::string& name : kNames) {
    writeFile(dir.file(name), png);
    EXPECT_EQ(openFailure(dir.file(name)), "") << name;
  }
}

TEST(PixelImageFile, TinyFileClaimingAHugeImageCostsNothing) {
  plm_test::TempDir dir;
  // Signature and an IHDR chunk (its CRC does not matter: the size decides first).
  std::vector<unsigned char> header = {0x89, 'P',  'N', 'G', '\r', '\n', 0x1A, '\n', 0,    0, 0,
                                       13,   'I',  'H', 'D', 'R',  0,    1,    0x86, 0xA0, 0, 1,
                                       0x86, 0xA0, 8,   2,   0,    0,    0,    0,    0,    0, 0};
  // Width and height are each 00 01 86 A0, which is 100000. Their product of 10,000,000,000 pixels
  // is far above the limit of 268435456 and does not fit in 32 bits either.
  const std::string path = dir.file("huge.png");
  writeFile(path, header);
  const auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(openFailure(path), "image too large: 100000 x 100000 pixels (the limit is 268435456)");
  // The time bound stands in for a memory check: filling a buffer of that size would take much
  // longer than 50 ms.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50));
}

// The real photographs: PNG and JPEG of several cameras, up to 12 MP.
TEST(PixelImageFile, SharedPhotographsOpenWithTheirSizes) {
  PLM_REQUIRE_SHARED_DATA(dataDir);
  const std::string photos = dataDir + "/photos";
  struct Known {
    const char* file;
    int width, height;
  };
  const Known kKnown[] = {
      {"exif_samples/42_IndexError.jpg", 4032, 3024},
      {"derived/mosaic_4000x3000.jpg", 4000, 3000},
      {"imagecompression_info/flower_foveon.png", 2268, 1512},
  };
  for (const Known& k : kKnown) {
    VyxPixelImage* image = VyxPixelImage::CreateFromFile((photos + "/" + k.file).c_str(), VyxReadOnly, 0);
    // A fatal check, since the calls below go through the pointer.
    ASSERT_NE(image, nullptr) << k.file;
    int width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_EQ(width, k.width) << k.file;
    EXPECT_EQ(height, k.height) << k.file;
    image->Release();
  }
  int opened = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(photos)) {
    const std::string extension = entry.path().extension();
    // The comparison is exact, so names ending in .JPG or .jpeg are passed over and do not add to
    // the count.
    if (extension != ".png" && extension != ".jpg") continue;
    VyxString reason;
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(entry.path().c_str(), VyxReadOnly, 0, &reason);
    ASSERT_NE(image, nullptr) << entry.path() << ": " << reason.ConvertToChar();
    int width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_GE(width, 256) << entry.path();
    EXPECT_GE(height, 256) << entry.path();
    // Widened before multiplying so that an unexpectedly large image cannot overflow int. The
    // largest size listed above, 4032 x 3024, gives 12,192,768.
    EXPECT_LE(int64_t(width) * height, int64_t(13000000)) << entry.path();
    // Every photograph is 8-bit RGB without alpha.
    EXPECT_EQ(image->GetBitsPerPixel(), 24) << entry.path();
    EXPECT_NE(image->GetPixels(), nullptr) << entry.path();
    image->Release();
    ++opened;
  }
  // Without a minimum count, a folder with no matching files would pass without testing anything.
  EXPECT_GE(opened, 30);
}

}  // namespace
