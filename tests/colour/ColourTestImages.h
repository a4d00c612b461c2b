// Small images for the colour tests: built in memory as local pixel images,
// or written as PNG files (lossless, so every pixel comes back exactly).
#ifndef PLM_TESTS_COLOUR_TEST_IMAGES_H
#define PLM_TESTS_COLOUR_TEST_IMAGES_H

#include <png.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "VyxPixelImage.h"

namespace plm_colour_test {

struct Rgb {
  unsigned char r;
  unsigned char g;
  unsigned char b;
};

constexpr Rgb kWhite{255, 255, 255};
constexpr Rgb kRed{255, 0, 0};
constexpr Rgb kBlue{0, 0, 255};
constexpr Rgb kMidGrey{128, 128, 128};
constexpr Rgb kBlack{0, 0, 0};
constexpr Rgb kYellow{255, 255, 0};

// A run of `count` pixels of one colour.
struct ColourRun {
  Rgb colour;
  int count;
};

inline std::vector<Rgb> pixelsFromRuns(const std::vector<ColourRun>& runs) {
  std::vector<Rgb> pixels;
  for (const ColourRun& run : runs) pixels.insert(pixels.end(), static_cast<size_t>(run.count), run.colour);
  return pixels;
}

// 104 pixels, white background: 3 more white, 57 red, 29 blue, 9 mid grey,
// 4 black and 1 yellow; 13 x 8.
constexpr int kWorkedExampleWidth = 13;
constexpr int kWorkedExampleHeight = 8;
inline std::vector<Rgb> workedExamplePixels() {
  return pixelsFromRuns({{kWhite, 4}, {kRed, 57}, {kBlue, 29}, {kMidGrey, 9}, {kBlack, 4}, {kYellow, 1}});
}

inline std::vector<unsigned char> packedBytes(const std::vector<Rgb>& pixels, int bytesPerPixel,
                                              unsigned char alpha = 255) {
  std::vector<unsigned char> bytes;
  for (const Rgb& p : pixels) {
    bytes.push_back(p.r);
    bytes.push_back(p.g);
    bytes.push_back(p.b);
    if (bytesPerPixel == 4) bytes.push_back(alpha);
  }
  return bytes;
}

// A local pixel image over bytes that the object keeps alive; the image
// never frees them. Exactly width * height * bytes-per-pixel bytes are
// allocated, so a read past the end shows under AddressSanitizer.
class MemoryImage {
 public:
  MemoryImage(int width, int height, VyxPixelImageFormat format, std::vector<unsigned char> bytes)
      : _bytes(new unsigned char[bytes.size() ? bytes.size() : 1]), _image(new VyxPixelImage(width, height, format)) {
    std::copy(bytes.begin(), bytes.end(), _bytes.get());
    _image->Modify(width, height, format, _bytes.get(), VyxDeallocatePixelsNever);
  }
  static MemoryImage rgb(int width, int height, const std::vector<Rgb>& pixels) {
    return MemoryImage(width, height, VyxPixelImageFormatRGB, packedBytes(pixels, 3));
  }
  static MemoryImage rgba(int width, int height, const std::vector<Rgb>& pixels, unsigned char alpha = 255) {
    return MemoryImage(width, height, VyxPixelImageFormatRGBA, packedBytes(pixels, 4, alpha));
  }
  VyxPixelImage* get() const { return _image.get(); }
  unsigned char* bytes() const { return _bytes.get(); }

 private:
  std::unique_ptr<unsigned char[]> _bytes;
  std::unique_ptr<VyxPixelImage> _image;
};

// Writes an 8-bit RGB PNG; false when libpng fails.
inline bool writeRgbPng(const std::string& path, int width, int height, const std::vector<Rgb>& pixels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGB;
  const std::vector<unsigned char> bytes = packedBytes(pixels, 3);
  return png_image_write_to_file(&image, path.c_str(), 0, bytes.data(), 0, nullptr) != 0;
}

}  // namespace plm_colour_test

#endif
