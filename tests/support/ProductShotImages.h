// The product shots as users have them: decoded pictures, re-encoded as JPEG
// (libjpeg, in memory or to a file) and cut out onto a transparent ground
// whose hidden colours vary, as image editors leave them.
#ifndef PLM_TEST_PRODUCT_SHOT_IMAGES_H
#define PLM_TEST_PRODUCT_SHOT_IMAGES_H

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>

#include "Picture.h"
#include "VyxPixelImage.h"
#include "VyxString.h"

namespace plm_test {

inline Picture pictureOf(VyxPixelImage* image) {
  Picture picture;
  if (!image) return picture;
  image->GetSize(picture.width, picture.height);
  picture.bytesPerPixel = image->GetBitsPerPixel() / 8;
  const unsigned char* pixels = image->GetPixels();
  picture.bytes.assign(pixels, pixels + static_cast<size_t>(picture.width) * picture.height * picture.bytesPerPixel);
  image->Release();
  return picture;
}

inline Picture loadPicture(const std::string& path) {
  return pictureOf(VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0));
}

// `picture` (RGB) as a baseline JPEG of the given quality.
inline std::vector<unsigned char> encodeJpeg(const Picture& picture, int quality) {
  jpeg_compress_struct compressor;
  jpeg_error_mgr errors;
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&compressor, &buffer, &size);
  compressor.image_width = static_cast<JDIMENSION>(picture.width);
  compressor.image_height = static_cast<JDIMENSION>(picture.height);
  compressor.input_components = 3;
  compressor.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compressor);
  jpeg_set_quality(&compressor, quality, TRUE);
  jpeg_start_compress(&compressor, TRUE);
  for (int y = 0; y < picture.height; ++y) {
    JSAMPROW row = const_cast<unsigned char*>(&picture.bytes[static_cast<size_t>(y) * picture.width * 3]);
    jpeg_write_scanlines(&compressor, &row, 1);
  }
  jpeg_finish_compress(&compressor);
  jpeg_destroy_compress(&compressor);
  std::vector<unsigned char> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// What a reader sees of the picture saved as JPEG.
inline Picture jpegRoundTrip(const Picture& picture, int quality) {
  const std::vector<unsigned char> jpeg = encodeJpeg(picture, quality);
  return pictureOf(VyxPixelImage::CreateFromMemory(jpeg.data(), jpeg.size(), nullptr));
}

inline bool writeJpegFile(const std::string& path, const Picture& picture, int quality) {
  const std::vector<unsigned char> jpeg = encodeJpeg(picture, quality);
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(jpeg.data(), 1, jpeg.size(), file) == jpeg.size();
  return std::fclose(file) == 0 && written;
}

// Through the library's own PNG writer.
inline bool writePngFile(const std::string& path, Picture picture) {
  VyxPixelImage image(0, 0, VyxPixelImageFormatRGB);
  const VyxPixelImageFormat format = picture.bytesPerPixel == 4 ? VyxPixelImageFormatRGBA : VyxPixelImageFormatRGB;
  if (image.Modify(picture.width, picture.height, format, picture.bytes.data(), VyxDeallocatePixelsNever) != 0)
    return false;
  return image.WriteToFile(VyxString("PNG"), VyxString(path.c_str())) == VyxWriteOK;
}

// RGBA: pixels of exactly `ground` become transparent, each hiding a colour
// of its own; the others stay opaque.
inline Picture cutOut(const Picture& picture, unsigned char groundR, unsigned char groundG, unsigned char groundB) {
  Picture cut;
  cut.width = picture.width;
  cut.height = picture.height;
  cut.bytesPerPixel = 4;
  uint32_t state = 12345;
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = &picture.bytes[i * picture.bytesPerPixel];
    const bool ground = p[0] == groundR && p[1] == groundG && p[2] == groundB;
    state = state * 1664525u + 1013904223u;
    if (ground) {
      cut.bytes.insert(
          cut.bytes.end(),
          {static_cast<unsigned char>(state >> 24), static_cast<unsigned char>(state >> 16),
           static_cast<unsigned char>(state >> 8), static_cast<unsigned char>(state % 64)});  // alpha below half
    } else {
      cut.bytes.insert(cut.bytes.end(), {p[0], p[1], p[2], 255});
    }
  }
  return cut;
}

inline std::string exampleShot(const std::string& name) {
  return std::string(PLM_PROJECT_SOURCE_DIR) + "/examples/photos/" + name;
}

}  // namespace plm_test

#endif
