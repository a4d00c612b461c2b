#include "ImageHeader.h"

#include <sys/stat.h>

// jpeglib.h needs FILE and size_t declared before it.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>
#include <png.h>

#include <csetjmp>

#include "JpegReader.h"
#include "PngReader.h"

namespace vyx_image {

namespace {

constexpr size_t kPngHeaderSize = kPngSignatureSize + 8 + 13;  // signature, IHDR length and type, IHDR data
constexpr size_t kPngWidthAt = kPngSignatureSize + 8;

struct HeaderErrorManager {
  jpeg_error_mgr base;  // first: libjpeg hands the handlers a pointer to it
  jmp_buf jump;
};

[[noreturn]] void leaveHeader(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<HeaderErrorManager*>(cinfo->err)->jump, 1);
}
void ignoreMessage(j_common_ptr, int) {}
void printNothing(j_common_ptr) {}

// The setjmp frame: `cinfo` and `error` live in the caller, unchanged after
// setjmp but for what libjpeg writes into them.
uint64_t jpegHeaderPixels(std::FILE* file, jpeg_decompress_struct* cinfo, HeaderErrorManager* error) {
  cinfo->err = jpeg_std_error(&error->base);
  error->base.error_exit = leaveHeader;
  error->base.emit_message = ignoreMessage;
  error->base.output_message = printNothing;
  if (setjmp(error->jump)) {
    jpeg_destroy_decompress(cinfo);
    return 0;
  }
  jpeg_create_decompress(cinfo);
  jpeg_stdio_src(cinfo, file);
  const bool read = jpeg_read_header(cinfo, TRUE) == JPEG_HEADER_OK;
  const uint64_t pixels = read ? uint64_t(cinfo->image_width) * cinfo->image_height : 0;
  jpeg_destroy_decompress(cinfo);
  return pixels;
}

}  // namespace

uint64_t ClaimedPixelsOfFile(const char* path) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return 0;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return 0;
  unsigned char start[kPngHeaderSize];
  const size_t got = std::fread(start, 1, sizeof start, file);
  uint64_t pixels = 0;
  if (LooksLikePng(start, got) && got == kPngHeaderSize) {
    pixels = uint64_t(png_get_uint_32(start + kPngWidthAt)) * png_get_uint_32(start + kPngWidthAt + 4);
  } else if (LooksLikeJpeg(start, got) && std::fseek(file, 0, SEEK_SET) == 0) {
    jpeg_decompress_struct cinfo;
    HeaderErrorManager error;
    pixels = jpegHeaderPixels(file, &cinfo, &error);
  }
  std::fclose(file);
  return pixels;
}

bool ClaimedLayoutOfFile(const char* path, ImageLayout& layout) {
  struct stat info;
  if (stat(path, &info) != 0 || !S_ISREG(info.st_mode)) return false;
  std::FILE* file = std::fopen(path, "rb");
  if (!file) return false;
  unsigned char start[kPngSignatureSize];
  const size_t got = std::fread(start, 1, sizeof start, file);
  bool read = false;
  if (std::fseek(file, 0, SEEK_SET) == 0) {
    if (LooksLikePng(start, got))
      read = ReadPngFileLayout(file, layout);
    else if (LooksLikeJpeg(start, got))
      read = ReadJpegFileLayout(file, layout);
  }
  std::fclose(file);
  return read;
}

}  // namespace vyx_image
