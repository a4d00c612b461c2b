/*
 * Reads an image's claimed size or layout from its leading bytes, decoding no pixels. The
 * signature picks the PNG or JPEG path. The path and memory entry points for layouts both end in
 * one helper working on a FILE, while the pixel count takes PNG dimensions straight from IHDR.
 */
#include "ImageHeader.h"

#include <sys/stat.h>

#include <png.h>

#include <cstdint>
#include <cstdio>

#include "JpegReader.h"
#include "PngReader.h"

namespace vyx_image {

namespace {

constexpr size_t kPngHeaderSize = kPngSignatureSize + 8 + 13;  // signature, IHDR length and type, IHDR data
// With the 8-byte signature, width is at offset 16 and height at 20, both big-endian.
constexpr size_t kPngWidthAt = kPngSignatureSize + 8;

}  // namespace

uint64_t ClaimedPixelsOfFile(const char* path) {
  struct stat info;
  // Checked before fopen, which would block on a FIFO without a writer.
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return 0;
  unsigned char start[kPngHeaderSize];
  const size_t got = std::fread(start, 1, sizeof start, file);
  uint64_t pixels = 0;
  if (LooksLikePng(start, got) && got == kPngHeaderSize) {
    // Widened before multiplying: 65536 x 65536 would wrap to 0 in 32 bits.
    pixels = uint64_t(png_get_uint_32(start + kPngWidthAt)) * png_get_uint_32(start + kPngWidthAt + 4);
  } else if (LooksLikeJpeg(start, got) && std::fseek(file, 0, SEEK_SET) == 0) {
    ImageLayout layout{};
    if (ReadJpegFileLayout(file, layout)) pixels = uint64_t(layout.width) * uint64_t(layout.height);
  }
  std::fclose(file);
  return pixels;
}

namespace {

// Takes over `file` and closes it on every path, so callers must not.
bool claimedLayoutOfOpenFile(std::FILE* file, ImageLayout& layout) {
  unsigned char start[kPngSignatureSize];
  const size_t got = std::fread(start, 1, sizeof start, file);
  bool read = false;
  // The signature bytes were consumed; the layout readers need the stream back at its start.
  if (std::fseek(file, 0, SEEK_SET) == 0) {
    if (LooksLikePng(start, got))
      read = ReadPngFileLayout(file, layout);
    else if (LooksLikeJpeg(start, got))
      read = ReadJpegFileLayout(file, layout);
  }
  std::fclose(file);
  return read;
}

}  // namespace

bool ClaimedLayoutOfFile(const char* path, ImageLayout& layout) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::FILE* file = std::fopen(path, "rb");
  return file && claimedLayoutOfOpenFile(file, layout);
}

bool ClaimedLayoutOfBytes(const unsigned char* bytes, size_t size, ImageLayout& layout) {
  if (!bytes || size == 0) return false;
  // The header readers read from a FILE; these bytes are read as one.
  std::FILE* file = fmemopen(const_cast<unsigned char*>(bytes), size, "rb");
  return file && claimedLayoutOfOpenFile(file, layout);
}

}  // namespace vyx_image
