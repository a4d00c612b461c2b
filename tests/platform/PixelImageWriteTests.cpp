// Local images and PNG writing: round trips through the reader, every write
// error code, and the one-step replacement that keeps an old file intact.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport.h"
#include "VyxPixelImage.h"

namespace {

// Deterministic, poorly compressible bytes (a linear congruential sequence).
std::vector<unsigned char> noiseBytes(size_t count, uint32_t seed) {
  std::vector<unsigned char> bytes(count);
  for (unsigned char& byte : bytes) {
    seed = seed * 1664525u + 1013904223u;
    byte = (unsigned char)(seed >> 24);
  }
  return bytes;
}

std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Writes `pixels` through a local image, as the section saver does.
int writePng(int width, int height, VyxPixelImageFormat format, unsigned char* pixels, const std::string& path,
             const char* formatName = "PNG") {
  VyxPixelImage image(width, height, format);
  image.Modify(width, height, format, pixels, VyxDeallocatePixelsNever);
  return image.WriteToFile(formatName, path.c_str());
}

TEST(PixelImageWrite, RgbAndRgbaRoundTripByteForByte) {
  struct Case {
    const char* name;
    VyxPixelImageFormat format;
    int bytesPerPixel;
    int width, height;
  };
  const Case kCases[] = {
      {"RGB", VyxPixelImageFormatRGB, 3, 37, 23},
      {"RGBA", VyxPixelImageFormatRGBA, 4, 37, 23},
      {"RGBA section size", VyxPixelImageFormatRGBA, 4, 200, 200},
      {"single RGB pixel", VyxPixelImageFormatRGB, 3, 1, 1},
  };
  plm_test::TempDir dir;
  for (const Case& c : kCases) {
    std::vector<unsigned char> pixels = noiseBytes(size_t(c.width) * c.height * c.bytesPerPixel, 7);
    const std::vector<unsigned char> original = pixels;
    const std::string path = dir.file(std::string(c.name) + ".png");
    ASSERT_EQ(writePng(c.width, c.height, c.format, pixels.data(), path), VyxWriteOK) << c.name;
    EXPECT_EQ(pixels, original) << c.name << ": the writer changed the caller's bytes";

    VyxPixelImage* image = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->GetBitsPerPixel(), c.bytesPerPixel * 8) << c.name;
    int width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_EQ(width, c.width) << c.name;
    EXPECT_EQ(height, c.height) << c.name;
    EXPECT_TRUE(std::equal(original.begin(), original.end(), image->GetPixels())) << c.name;
    image->Release();
  }
}

TEST(PixelImageLocal, NewImageHasZeroedPixelsOfItsFormat) {
  struct Case {
    const char* name;
    int width, height;
    VyxPixelImageFormat format;
    int bits;
    int wantWidth, wantHeight;
  };
  const Case kCases[] = {
      {"grey", 5, 3, VyxPixelImageFormatGrey, 8, 5, 3},
      {"RGB", 5, 3, VyxPixelImageFormatRGB, 24, 5, 3},
      {"RGBA", 200, 200, VyxPixelImageFormatRGBA, 32, 200, 200},
      {"negative sizes count as 0", -4, -1, VyxPixelImageFormatRGB, 24, 0, 0},
  };
  for (const Case& c : kCases) {
    VyxPixelImage image(c.width, c.height, c.format);
    EXPECT_EQ(image.GetBitsPerPixel(), c.bits) << c.name;
    int width = -1, height = -1;
    image.GetSize(width, height);
    EXPECT_EQ(width, c.wantWidth) << c.name;
    EXPECT_EQ(height, c.wantHeight) << c.name;
    const size_t size = size_t(c.wantWidth) * c.wantHeight * (c.bits / 8);
    const unsigned char* pixels = image.GetPixels();
    if (size == 0) continue;
    ASSERT_NE(pixels, nullptr) << c.name;
    EXPECT_EQ(std::count(pixels, pixels + size, 0), std::ptrdiff_t(size)) << c.name;
    EXPECT_EQ(image.GetPixels(), pixels) << c.name << ": pixels must stay where they are";
  }
}

TEST(PixelImageLocal, ModifyTakesTheCallersBytesWithoutOwningThem) {
  // The bytes live in a vector: were the image to free them, the sanitizers
  // (or the allocator) would see a double free when the vector goes.
  std::vector<unsigned char> raster(4 * 6 * 2, 9);
  {
    VyxPixelImage image(6, 2, VyxPixelImageFormatRGBA);
    image.GetPixels();  // its own zeroed buffer first, which it must free itself
    EXPECT_EQ(image.Modify(6, 2, VyxPixelImageFormatRGBA, raster.data(), VyxDeallocatePixelsNever), 0);
    EXPECT_EQ(image.GetPixels(), raster.data());

    struct Invalid {
      const char* name;
      int width, height;
      int format;
      bool nullBytes;
    };
    const Invalid kInvalid[] = {
        {"negative width", -1, 2, VyxPixelImageFormatRGB, false},
        {"unknown format", 6, 2, 9, false},
        {"null bytes for pixels", 6, 2, VyxPixelImageFormatRGB, true},
    };
    for (const Invalid& c : kInvalid) {
      EXPECT_EQ(image.Modify(c.width, c.height, VyxPixelImageFormat(c.format), c.nullBytes ? nullptr : raster.data(),
                             VyxDeallocatePixelsNever),
                -1)
          << c.name;
      int width = 0, height = 0;
      image.GetSize(width, height);
      EXPECT_EQ(width, 6) << c.name << ": a refused Modify must leave the image as it was";
      EXPECT_EQ(image.GetBitsPerPixel(), 32) << c.name;
      EXPECT_EQ(image.GetPixels(), raster.data()) << c.name;
    }
  }
  EXPECT_EQ(raster[0], 9);
}

TEST(PixelImageWrite, UntouchedLocalImageWritesZeroPixels) {
  plm_test::TempDir dir;
  const std::string path = dir.file("zero.png");
  const VyxPixelImage image(4, 3, VyxPixelImageFormatRGB);
  ASSERT_EQ(image.WriteToFile("PNG", path.c_str()), VyxWriteOK);
  VyxPixelImage* back = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0);
  ASSERT_NE(back, nullptr);
  const unsigned char* pixels = back->GetPixels();
  EXPECT_EQ(std::count(pixels, pixels + 4 * 3 * 3, 0), 4 * 3 * 3);
  back->Release();
}

TEST(PixelImageWrite, ErrorsHaveDistinctCodes) {
  plm_test::TempDir dir;
  const std::string folder = dir.file("a folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  struct Case {
    const char* name;
    const char* formatName;
    std::string path;
    int width;
    int expected;
  };
  const Case kCases[] = {
      {"format name in lower case", "png", dir.file("lower.png"), 3, VyxWriteOK},
      {"unknown format name", "JPEG", dir.file("x.jpg"), 3, VyxWriteUnknownFormat},
      {"empty format name", "", dir.file("x.png"), 3, VyxWriteUnknownFormat},
      {"missing folder", "PNG", dir.file("no such folder/x.png"), 3, VyxWriteCannotOpen},
      {"path is a folder", "PNG", folder, 3, VyxWriteCannotOpen},
      {"path is a folder with a slash", "PNG", folder + "/", 3, VyxWriteCannotOpen},
      {"empty path", "PNG", "", 3, VyxWriteCannotOpen},
      {"image without pixels", "PNG", dir.file("empty.png"), 0, VyxWriteNoPixels},
  };
  std::vector<unsigned char> pixels(3 * 3 * 3, 100);
  for (const Case& c : kCases) {
    EXPECT_EQ(writePng(c.width, 3, VyxPixelImageFormatRGB, pixels.data(), c.path, c.formatName), c.expected)
        << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the folder must survive";
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.png")));
}

TEST(PixelImageWrite, UnwritableFolderCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  plm_test::TempDir dir;
  const std::string folder = dir.file("locked");
  ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
  std::vector<unsigned char> pixels(3, 1);
  EXPECT_EQ(writePng(1, 1, VyxPixelImageFormatRGB, pixels.data(), folder + "/x.png"), VyxWriteCannotOpen);
  chmod(folder.c_str(), 0755);
}

TEST(PixelImageWrite, ReplacesAnOldFileAndLeavesNoTemporaryBehind) {
  plm_test::TempDir dir;
  const std::string path = dir.file("section.png");
  std::vector<unsigned char> first(8 * 8 * 4, 10), second(8 * 8 * 4, 200);
  ASSERT_EQ(writePng(8, 8, VyxPixelImageFormatRGBA, first.data(), path), VyxWriteOK);
  ASSERT_EQ(writePng(8, 8, VyxPixelImageFormatRGBA, second.data(), path), VyxWriteOK);
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetPixels()[0], 200);
  image->Release();
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"section.png"});
}

TEST(PixelImageWrite, NewFileGetsThePermissionsOfAPlainCreate) {
  struct Case {
    mode_t mask;
    mode_t expected;
  };
  const Case kCases[] = {{022, 0644}, {027, 0640}, {0, 0666}};
  plm_test::TempDir dir;
  std::vector<unsigned char> pixels(3, 1);
  for (const Case& c : kCases) {
    const mode_t previous = umask(c.mask);
    const std::string path = dir.file("mode" + std::to_string(c.mask) + ".png");
    const int status = writePng(1, 1, VyxPixelImageFormatRGB, pixels.data(), path);
    umask(previous);
    ASSERT_EQ(status, VyxWriteOK);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.expected) << "umask " << std::oct << c.mask;
  }
}

// A write that runs out of room (a file size limit stands in for a full
// disk) reports an encoder failure and leaves the earlier file as it was.
TEST(PixelImageWrite, FailedWriteKeepsTheOldFileIntact) {
  plm_test::TempDir dir;
  const std::string path = dir.file("kept.png");
  std::vector<unsigned char> small(4 * 4 * 3, 50);
  ASSERT_EQ(writePng(4, 4, VyxPixelImageFormatRGB, small.data(), path), VyxWriteOK);
  const std::vector<unsigned char> before = fileBytes(path);

  constexpr rlim_t kFileSizeLimit = 4096;
  constexpr int kNoiseSide = 300;  // about 270 kB of incompressible pixels
  std::vector<unsigned char> noise = noiseBytes(size_t(kNoiseSide) * kNoiseSide * 3, 3);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a failing write() instead of a killed process
    const rlimit limit = {kFileSizeLimit, kFileSizeLimit};
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    _exit(writePng(kNoiseSide, kNoiseSide, VyxPixelImageFormatRGB, noise.data(), path));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), VyxWriteEncoderFailed);
  EXPECT_EQ(fileBytes(path), before);
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"kept.png"});
}

TEST(PixelImageWrite, PathsWithSpacesAndNonAsciiCharacters) {
  plm_test::TempDir dir;
  const std::string folder = dir.file("dossier d'essai \xc3\xa9t\xc3\xa9");  // "été" in UTF-8
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  const std::string kNames[] = {"with space.png", "\xe6\x96\xad\xe9\x9d\xa2.png", "  leading and trailing  "};
  std::vector<unsigned char> pixels = noiseBytes(5 * 5 * 4, 11);
  for (const std::string& name : kNames) {
    const std::string path = folder + "/" + name;
    ASSERT_EQ(writePng(5, 5, VyxPixelImageFormatRGBA, pixels.data(), path), VyxWriteOK) << name;
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0);
    ASSERT_NE(image, nullptr) << name;
    EXPECT_TRUE(std::equal(pixels.begin(), pixels.end(), image->GetPixels())) << name;
    image->Release();
  }
}

}  // namespace
