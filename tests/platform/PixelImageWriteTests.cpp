// Local images and PNG writing: round trips through the reader, indexed
// colour for images of few colours, every write error code, and the one-step
// replacement that keeps an old file intact.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <png.h>

#include "TestSupport.h"
#include "VyxPixelImage.h"

namespace {

// Deterministic, poorly compressible bytes (a linear congruential sequence).
std::vector<unsigned char> noiseBytes(size_t count, uint32_t seed) {
  std::vector<unsigned char> bytes(count);
  for (unsigned char& byte : bytes) {
    // Unsigned arithmetic wraps modulo 2^32 by definition, so the bytes are the same on every
    // platform. The top byte is taken because the low bits of such a sequence repeat quickly: the
    // lowest one merely alternates.
    seed = seed * 1664525u + 1013904223u;
    byte = (unsigned char)(seed >> 24);
  }
  return bytes;
}

// A file that cannot be opened gives an empty vector, not an error.
std::vector<unsigned char> fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The order of a directory listing is unspecified, so the tests compare it only where a single
// entry is expected. Names starting with a dot are listed too, so a leftover temporary cannot hide
// behind one.
std::vector<std::string> folderEntries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// Writes `pixels` through a local image, as the section saver does.
int writePng(int width, int height, VyxPixelImageFormat format, unsigned char* pixels, const std::string& path,
             const char* formatName = "PNG") {
  // The image is lent the caller's pixels rather than given them, so they must stay valid until
  // WriteToFile has returned. The result is the writer's own status code.
  VyxPixelImage image(width, height, format);
  image.Modify(width, height, format, pixels, VyxDeallocatePixelsNever);
  return image.WriteToFile(formatName, path.c_str());
}

// What a file says of its pixel layout, read with libpng itself rather than
// through the image's reader, which hides it.
struct PngLayout {
  // The defaults describe a file that could not be read, so look at `read` before relying on the
  // other fields.
  bool read = false;
  int colourType = -1;
  int bitDepth = 0;
  bool hasTrns = false;
};

PngLayout readPngLayout(const std::string& path) {
  PngLayout layout;
  FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return layout;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // libpng errors jump back here. A fresh PngLayout is returned because a local variable changed
  // after setjmp has no defined value after the jump.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    std::fclose(file);
    return PngLayout();
  }
  png_init_io(png, file);
  // Stops at the first IDAT chunk. PLTE and tRNS come ahead of it, so the layout is known without
  // decoding a single pixel.
  png_read_info(png, info);
  layout.read = true;
  layout.colourType = png_get_color_type(png, info);
  layout.bitDepth = png_get_bit_depth(png, info);
  layout.hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(file);
  return layout;
}

// The pixels as RGBA through libpng's simplified reader, a decoder that
// shares no code with ours; empty when it refuses the file.
std::vector<unsigned char> readRgbaWithLibpng(const std::string& path) {
  png_image image = {};
  // The simplified API wants a zeroed struct with its version set before the first call, and
  // refuses it otherwise.
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return {};
  // Has to be set before PNG_IMAGE_SIZE, which derives the buffer size from it: 4 bytes per pixel
  // here.
  image.format = PNG_FORMAT_RGBA;
  std::vector<unsigned char> rgba(PNG_IMAGE_SIZE(image));
  // A row stride of 0 means tightly packed rows. libpng frees its own state in this call whether
  // it succeeds or not, so neither way out needs a cleanup.
  if (!png_image_finish_read(&image, nullptr, rgba.data(), 0, nullptr)) return {};
  return rgba;
}

// Brings RGB pixels into the form readRgbaWithLibpng gives. The length must be a multiple of 3, or
// the last step would read past the end.
std::vector<unsigned char> withOpaqueAlpha(const std::vector<unsigned char>& rgb) {
  std::vector<unsigned char> rgba;
  rgba.reserve(rgb.size() / 3 * 4);
  for (size_t i = 0; i < rgb.size(); i += 3) rgba.insert(rgba.end(), {rgb[i], rgb[i + 1], rgb[i + 2], 255});
  return rgba;
}

// Pixels are compared with all their bytes, so one RGB with two alphas counts as two, just as it
// needs two palette entries.
size_t distinctPixels(const std::vector<unsigned char>& bytes, int bytesPerPixel) {
  std::set<std::vector<unsigned char>> seen;
  for (size_t i = 0; i < bytes.size(); i += size_t(bytesPerPixel))
    seen.emplace(bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + bytesPerPixel));
  return seen.size();
}

enum class AlphaKind { kNone, kOpaque, kVarying };

// Colour number k of an image with few colours. With varying alpha, colours
// come in pairs of one RGB and two alphas, which must stay two palette
// entries; the first of a pair is translucent, from fully transparent on.
void putColour(unsigned char* pixel, int k, AlphaKind alpha) {
  // Colours 2 and 3 both have rgb = 1 and differ in alpha alone: 2 * 29 % 255 = 58 against 255.
  // The remainder never reaches 255, so the two of a pair cannot fall together.
  const int rgb = alpha == AlphaKind::kVarying ? k / 2 : k;
  pixel[0] = (unsigned char)(rgb % 256);
  // Red and blue repeat after 256 colours. Green then steps from 17 to 117, which keeps colour 256
  // apart from colour 0 in the case of 257 colours.
  pixel[1] = (unsigned char)(rgb / 256 * 100 + 17);
  pixel[2] = (unsigned char)(rgb * 53 % 256);
  if (alpha == AlphaKind::kOpaque) pixel[3] = 255;
  if (alpha == AlphaKind::kVarying) pixel[3] = (unsigned char)(k % 2 ? 255 : k * 29 % 255);
}

// Runs of 1 to 11 pixels, run r in colour r modulo `colours`: both the
// run-skipping and the pixel-by-pixel paths of the writer, rows that start
// and end inside runs, and a width (41) that leaves a part-filled last byte
// at every index depth.
std::vector<unsigned char> fewColourImage(int width, int height, int colours, AlphaKind alpha) {
  const int bytesPerPixel = alpha == AlphaKind::kNone ? 3 : 4;
  std::vector<unsigned char> bytes(size_t(width) * height * bytesPerPixel);
  // With left = 1 the very first pixel opens a run, so the picture starts with run 1, not run 0.
  // That run has 1 + 7 % 11 = 8 pixels, run 2 has 1 + 14 % 11 = 4 and run 11 just 1.
  int run = 0, left = 1;
  for (size_t i = 0; i < bytes.size(); i += size_t(bytesPerPixel)) {
    if (--left == 0) left = 1 + (++run * 7) % 11;
    putColour(&bytes[i], run % colours, alpha);
  }
  return bytes;
}

TEST(PixelImageWrite, RgbAndRgbaRoundTripByteForByte) {
  struct Case {
    const char* name;
    VyxPixelImageFormat format;
    int bytesPerPixel;
    int width, height;
  };
  // The noise pictures hold far more than 256 colours and so go out as truecolour; the single
  // pixel is a palette of one.
  const Case kCases[] = {
      {"RGB", VyxPixelImageFormatRGB, 3, 37, 23},
      {"RGBA", VyxPixelImageFormatRGBA, 4, 37, 23},
      {"RGBA section size", VyxPixelImageFormatRGBA, 4, 200, 200},
      {"single RGB pixel", VyxPixelImageFormatRGB, 3, 1, 1},
  };
  plm_test::TempDir dir;
  for (const Case& c : kCases) {
    std::vector<unsigned char> pixels = noiseBytes(size_t(c.width) * c.height * c.bytesPerPixel, 7);
    // Kept because the writer works on a writable pointer to the caller's bytes; the copy shows
    // whether it changed them.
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

// Up to 256 colours go out as palette indices of the fewest bits; an RGBA
// image keeps a tRNS chunk even when it is opaque, so that it still reads
// back at 32 bits per pixel. Pixels are checked through our reader and
// through libpng's own.
TEST(PixelImageWrite, FewColoursAreWrittenAsAPaletteOfTheFewestBits) {
  struct Count {
    int colours;
    int indexBits;  // 0: too many for a palette
  };
  // PNG indices have 1, 2, 4 or 8 bits, so 5 colours, which would fit in 3 bits, take 4, and 17
  // take 8. The counts sit on both sides of each step.
  const Count kCounts[] = {{1, 1}, {2, 1}, {3, 2}, {4, 2}, {5, 4}, {16, 4}, {17, 8}, {256, 8}, {257, 0}};
  struct Layout {
    const char* name;
    AlphaKind alpha;
    VyxPixelImageFormat format;
    int truecolourType;
  };
  const Layout kLayouts[] = {
      {"RGB", AlphaKind::kNone, VyxPixelImageFormatRGB, PNG_COLOR_TYPE_RGB},
      {"RGBA opaque", AlphaKind::kOpaque, VyxPixelImageFormatRGBA, PNG_COLOR_TYPE_RGB_ALPHA},
      {"RGBA varying alpha", AlphaKind::kVarying, VyxPixelImageFormatRGBA, PNG_COLOR_TYPE_RGB_ALPHA},
  };
  // Eleven runs cover 66 pixels, so these 1763 pixels hold more than 280 runs, enough for each of
  // 257 colours to appear. A much smaller picture would fail the fixture check below.
  constexpr int kWidth = 41, kHeight = 43;
  plm_test::TempDir dir;
  for (const Layout& layout : kLayouts) {
    for (const Count& count : kCounts) {
      const std::string name = std::string(layout.name) + ", " + std::to_string(count.colours) + " colours";
      const bool hasAlpha = layout.alpha != AlphaKind::kNone;
      const int bytesPerPixel = hasAlpha ? 4 : 3;
      std::vector<unsigned char> pixels = fewColourImage(kWidth, kHeight, count.colours, layout.alpha);
      // Tests the fixture, not the writer: two colours that fell together, or one that never
      // appeared, would make the expected index width wrong.
      ASSERT_EQ(distinctPixels(pixels, bytesPerPixel), size_t(count.colours)) << name << ": fixture";
      const std::vector<unsigned char> original = pixels;
      const std::string path = dir.file(name + ".png");
      ASSERT_EQ(writePng(kWidth, kHeight, layout.format, pixels.data(), path), VyxWriteOK) << name;
      EXPECT_EQ(pixels, original) << name << ": the writer changed the caller's bytes";

      const PngLayout written = readPngLayout(path);
      ASSERT_TRUE(written.read) << name;
      if (count.indexBits > 0) {
        EXPECT_EQ(written.colourType, PNG_COLOR_TYPE_PALETTE) << name;
        EXPECT_EQ(written.bitDepth, count.indexBits) << name;
        EXPECT_EQ(written.hasTrns, hasAlpha) << name;
      } else {
        EXPECT_EQ(written.colourType, layout.truecolourType) << name;
        EXPECT_EQ(written.bitDepth, 8) << name;
      }

      VyxPixelImage* image = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0);
      ASSERT_NE(image, nullptr) << name;
      EXPECT_EQ(image->GetBitsPerPixel(), bytesPerPixel * 8) << name;
      EXPECT_TRUE(std::equal(original.begin(), original.end(), image->GetPixels())) << name;
      image->Release();
      // The second decoder catches a mistake that our writer and reader might make alike, which
      // the round trip above would cancel out.
      EXPECT_EQ(readRgbaWithLibpng(path), hasAlpha ? original : withOpaqueAlpha(original)) << name;
    }
  }
}

// Section pictures as the profile saves them: raster words (mode 1) or their
// RGB copy. They are what the palette is for, so the file layout is checked
// here as well as the pixels.
TEST(PixelImageWrite, SectionPicturesUseTheirFewColours) {
  constexpr int kSide = 200;
  // On a little-endian host the lowest byte of a word comes first in memory and is red: 0xFF0000FF
  // is stored as FF 00 00 FF, an opaque red RGBA pixel.
  constexpr uint32_t kGrey = 0xFFCCCCCCu, kRed = 0xFF0000FFu, kGreen = 0xFF00FF00u;
  constexpr uint32_t kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
  std::vector<uint32_t> fresh(kSide * kSide, kGrey);
  std::vector<uint32_t> drawn = fresh, filled(kSide * kSide, kWhite);
  // Draws the outline of a square from 20 to 179 on both axes, then a green line on row 100 from x
  // = 70 to 149, where i / 2 sets each pixel twice. With the grey ground that makes three colours,
  // hence 2 index bits.
  for (int i = 20; i < 180; ++i) {
    drawn[i + 20 * kSide] = drawn[20 + i * kSide] = drawn[i + 179 * kSide] = drawn[179 + i * kSide] = kRed;
    drawn[i / 2 + 60 + 100 * kSide] = kGreen;
  }
  for (int y = 0; y < kSide; ++y)
    for (int x = 0; x < kSide; ++x) {
      const int dx = x - 100, dy = y - 100;
      // A disc of radius 80 around (100, 100) with a hole of radius 25 around (120, 100). The
      // edges are hard, with no in-between shades, so two colours and 1 index bit are enough.
      const bool material = dx * dx + dy * dy < 80 * 80 && (dx - 20) * (dx - 20) + dy * dy >= 25 * 25;
      if (material) filled[x + y * kSide] = kBlack;
    }
  struct Case {
    const char* name;
    // Points at one of the vectors above, so these must not change or go away while the table is
    // in use.
    const std::vector<uint32_t>* words;
    bool asRgb;
    int indexBits;
  };
  const Case kCases[] = {
      {"fresh, raster words", &fresh, false, 1},
      {"fresh, RGB copy", &fresh, true, 1},
      {"drawn outlines, raster words", &drawn, false, 2},
      {"filled black on white, raster words", &filled, false, 1},
      {"filled black on white, RGB copy", &filled, true, 1},
  };
  plm_test::TempDir dir;
  for (const Case& c : kCases) {
    std::vector<unsigned char> bytes(c.words->size() * 4);
    std::memcpy(bytes.data(), c.words->data(), bytes.size());
    if (c.asRgb) {
      std::vector<unsigned char> rgb;
      for (size_t i = 0; i < bytes.size(); i += 4) rgb.insert(rgb.end(), {bytes[i], bytes[i + 1], bytes[i + 2]});
      // From here on `bytes` is what the file has to give back, so the checks below compare 3
      // bytes per pixel for an RGB copy.
      bytes = rgb;
    }
    const VyxPixelImageFormat format = c.asRgb ? VyxPixelImageFormatRGB : VyxPixelImageFormatRGBA;
    const std::string path = dir.file(std::string(c.name) + ".png");
    ASSERT_EQ(writePng(kSide, kSide, format, bytes.data(), path), VyxWriteOK) << c.name;

    const PngLayout written = readPngLayout(path);
    EXPECT_EQ(written.colourType, PNG_COLOR_TYPE_PALETTE) << c.name;
    EXPECT_EQ(written.bitDepth, c.indexBits) << c.name;
    // The raster words are opaque throughout, yet tRNS is expected for them: it is what makes the
    // file read back at 32 bits instead of 24.
    EXPECT_EQ(written.hasTrns, !c.asRgb) << c.name;
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0);
    ASSERT_NE(image, nullptr) << c.name;
    EXPECT_EQ(image->GetBitsPerPixel(), c.asRgb ? 24 : 32) << c.name;
    EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), image->GetPixels())) << c.name;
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
    // No valid size is -1, so a GetSize that left its arguments alone would be noticed, even in
    // the case that expects 0 x 0.
    int width = -1, height = -1;
    image.GetSize(width, height);
    EXPECT_EQ(width, c.wantWidth) << c.name;
    EXPECT_EQ(height, c.wantHeight) << c.name;
    const size_t size = size_t(c.wantWidth) * c.wantHeight * (c.bits / 8);
    const unsigned char* pixels = image.GetPixels();
    // An image without pixels may return any pointer here; the test makes no demand on it.
    if (size == 0) continue;
    ASSERT_NE(pixels, nullptr) << c.name;
    EXPECT_EQ(std::count(pixels, pixels + size, 0), std::ptrdiff_t(size)) << c.name;
    // Callers may hold on to the first pointer, so asking again must not move or replace the
    // buffer.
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
      // An int rather than the enum, so that the table can hold 9 as an unknown format; it is cast
      // only at the call.
      int format;
      bool nullBytes;
    };
    const Invalid kInvalid[] = {
        {"negative width", -1, 2, VyxPixelImageFormatRGB, false},
        {"unknown format", 6, 2, 9, false},
        {"null bytes for pixels", 6, 2, VyxPixelImageFormatRGB, true},
    };
    for (const Invalid& c : kInvalid) {
      // The image still borrows `raster` from the successful Modify above, so each refusal is
      // tried on an image that has something to lose. Size, format and pointer are all checked
      // afterwards.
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
  // Read once the image is gone: the caller's bytes must still be there and unchanged.
  EXPECT_EQ(raster[0], 9);
}

TEST(PixelImageWrite, UntouchedLocalImageWritesZeroPixels) {
  struct Case {
    const char* name;
    VyxPixelImageFormat format;
    int bytesPerPixel;
  };
  const Case kCases[] = {
      {"RGB", VyxPixelImageFormatRGB, 3},
      {"RGBA, transparent black", VyxPixelImageFormatRGBA, 4},
  };
  plm_test::TempDir dir;
  for (const Case& c : kCases) {
    const std::string path = dir.file(std::string(c.name) + ".png");
    // GetPixels is never called on this image, so writing must not depend on somebody having asked
    // for the buffer first. Being const, it also shows that WriteToFile needs no writable image.
    const VyxPixelImage image(4, 3, c.format);
    ASSERT_EQ(image.WriteToFile("PNG", path.c_str()), VyxWriteOK) << c.name;
    VyxPixelImage* back = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0);
    ASSERT_NE(back, nullptr) << c.name;
    EXPECT_EQ(back->GetBitsPerPixel(), c.bytesPerPixel * 8) << c.name;
    const int size = 4 * 3 * c.bytesPerPixel;
    const unsigned char* pixels = back->GetPixels();
    // For RGBA the alpha bytes are counted as well, so the pixels must come back fully transparent
    // and not be made opaque on the way.
    EXPECT_EQ(std::count(pixels, pixels + size, 0), size) << c.name;
    back->Release();
  }
}

TEST(PixelImageWrite, ErrorsHaveDistinctCodes) {
  plm_test::TempDir dir;
  const std::string folder = dir.file("a folder");
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  struct Case {
    const char* name;
    const char* formatName;
    std::string path;
    // Only the width varies: 0 by 3 is an image without pixels, and the other cases are 3 by 3.
    int width;
    int expected;
  };
  const Case kCases[] = {
      {"format name in lower case", "png", dir.file("lower.png"), 3, VyxWriteOK},
      {"unknown format name", "JPEG", dir.file("x.jpg"), 3, VyxWriteUnknownFormat},
      {"empty format name", "", dir.file("x.png"), 3, VyxWriteUnknownFormat},
      {"missing folder", "PNG", dir.file("no such folder/x.png"), 3, VyxWriteNoFolder},
      {"path is a folder", "PNG", folder, 3, VyxWriteIsFolder},
      {"path is a folder with a slash", "PNG", folder + "/", 3, VyxWriteIsFolder},
      {"empty path", "PNG", "", 3, VyxWriteNoFolder},
      {"image without pixels", "PNG", dir.file("empty.png"), 0, VyxWriteNoPixels},
  };
  // 3 x 3 RGB pixels shared by all the cases. The case of width 0 gets this valid pointer too, so
  // its error comes from the size alone.
  std::vector<unsigned char> pixels(3 * 3 * 3, 100);
  for (const Case& c : kCases) {
    EXPECT_EQ(writePng(c.width, 3, VyxPixelImageFormatRGB, pixels.data(), c.path, c.formatName), c.expected) << c.name;
  }
  EXPECT_TRUE(std::filesystem::is_directory(folder)) << "the folder must survive";
  // Nothing, not even a temporary, may be left inside the folder that was given as the path.
  EXPECT_TRUE(std::filesystem::is_empty(folder));
  // A refused write must not create its target, not even as an empty file.
  EXPECT_FALSE(std::filesystem::exists(dir.file("x.png")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("empty.png")));
}

TEST(PixelImageWrite, UnwritableFolderCannotBeOpened) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  plm_test::TempDir dir;
  const std::string folder = dir.file("locked");
  // Mode 0555 leaves the folder readable and searchable, so what fails is creating a file in it,
  // not finding it; a missing folder has its own code.
  ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
  std::vector<unsigned char> pixels(3, 1);
  EXPECT_EQ(writePng(1, 1, VyxPixelImageFormatRGB, pixels.data(), folder + "/x.png"), VyxWritePermissionDenied);
  chmod(folder.c_str(), 0755);
}

TEST(PixelImageWrite, ReplacesAnOldFileAndLeavesNoTemporaryBehind) {
  plm_test::TempDir dir;
  const std::string path = dir.file("section.png");
  // The two pictures are filled with different bytes, so the first byte read back tells which of
  // them is in the file.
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
    // This is 0666 with the mask's bits removed: 027 gives 0640. A temporary made by mkstemp would
    // start as 0600, and the finished file must not keep such private permissions.
    mode_t expected;
  };
  const Case kCases[] = {{022, 0644}, {027, 0640}, {0, 0666}};
  plm_test::TempDir dir;
  std::vector<unsigned char> pixels(3, 1);
  for (const Case& c : kCases) {
    const mode_t previous = umask(c.mask);
    // The mask is printed in decimal, 022 as 18. The name only has to differ from case to case, so
    // that each write creates a new file instead of replacing one.
    const std::string path = dir.file("mode" + std::to_string(c.mask) + ".png");
    const int status = writePng(1, 1, VyxPixelImageFormatRGB, pixels.data(), path);
    // The umask belongs to the whole process. It is put back before the first assertion, which
    // could otherwise leave the test early and pass the changed mask on to later tests.
    umask(previous);
    ASSERT_EQ(status, VyxWriteOK);
    struct stat info;
    ASSERT_EQ(stat(path.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, c.expected) << "umask " << std::oct << c.mask;
  }
}

// A write that runs out of room (a file size limit stands in for a full
// disk) says so and leaves the earlier file as it was.
TEST(PixelImageWrite, FailedWriteKeepsTheOldFileIntact) {
  plm_test::TempDir dir;
  const std::string path = dir.file("kept.png");
  std::vector<unsigned char> small(4 * 4 * 3, 50);
  ASSERT_EQ(writePng(4, 4, VyxPixelImageFormatRGB, small.data(), path), VyxWriteOK);
  const std::vector<unsigned char> before = fileBytes(path);

  constexpr rlim_t kFileSizeLimit = 4096;
  constexpr int kNoiseSide = 300;  // about 270 kB of incompressible pixels
  std::vector<unsigned char> noise = noiseBytes(size_t(kNoiseSide) * kNoiseSide * 3, 3);
  // The file size limit is set in a child because it holds for a whole process and an unprivileged
  // one cannot raise its hard limit again; the parent and the later tests keep theirs.
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    signal(SIGXFSZ, SIG_IGN);  // a failing write() instead of a killed process
    const rlimit limit = {kFileSizeLimit, kFileSizeLimit};
    // 100 stands for a limit that could not be set, so that this is not mistaken for a result of
    // the writer.
    if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
    // _exit runs no destructors, so the child's copy of `dir` is not torn down while the parent
    // still uses the folder. The writer's status travels back as the exit code.
    _exit(writePng(kNoiseSide, kNoiseSide, VyxPixelImageFormatRGB, noise.data(), path));
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // False when a signal ended the child, in which case there is no exit code to read.
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), VyxWriteFileTooLarge);
  // The picture of 270000 noise bytes cannot fit in 4096, so the write stops partway; the old file
  // must not have been opened for writing or truncated by then.
  EXPECT_EQ(fileBytes(path), before);
  // The unfinished temporary has to be removed on failure as well, not only after a successful
  // replacement.
  EXPECT_EQ(folderEntries(dir.path()), std::vector<std::string>{"kept.png"});
}

TEST(PixelImageWrite, PathsWithSpacesAndNonAsciiCharacters) {
  plm_test::TempDir dir;
  const std::string folder = dir.file("dossier d'essai \xc3\xa9t\xc3\xa9");  // "été" in UTF-8
  ASSERT_EQ(mkdir(folder.c_str(), 0777), 0);
  // The second name consists of multi-byte UTF-8 characters. The third has no extension, so
  // neither the writer nor the reader can depend on one.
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
