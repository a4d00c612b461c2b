/*
 * Shrinks an image until its longer side fits a limit, encodes it as PNG in memory and can wrap
 * that in a data URI. makeThumbnailPng checks the arguments and picks the size, then runs
 * scaleDown and encodePng; makeThumbnail passes the bytes on to base64. An empty byte vector
 * signals failure along the way.
 */
#include "Thumbnail.h"

#include <png.h>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace plm_cli {

namespace {

constexpr const char* kBase64Digits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// Box filter: every source pixel adds to the one preview pixel it falls in.
std::vector<unsigned char> scaleDown(const unsigned char* pixels, int width, int height, int channels, int toWidth,
                                     int toHeight) {
  // The target column of each source x, worked out once for all rows. `covered` later serves as a
  // divisor, so toWidth must not exceed width. Width 5 to 2 maps x = 0..4 to columns 0, 0, 0, 1,
  // 1, and `covered` is {3, 2}.
  std::vector<int> column(static_cast<size_t>(width));
  std::vector<uint32_t> covered(static_cast<size_t>(toWidth), 0);
  for (int x = 0; x < width; ++x) {
    column[x] = static_cast<int>(static_cast<int64_t>(x) * toWidth / width);
    ++covered[column[x]];
  }
  std::vector<unsigned char> scaled(static_cast<size_t>(toWidth) * toHeight * channels);
  std::vector<uint64_t> sums(static_cast<size_t>(toWidth) * channels);
  int y = 0;
  for (int row = 0; row < toHeight; ++row) {
    std::fill(sums.begin(), sums.end(), 0);
    // `y` carries on from the previous band, and the last `end` equals height, so no source row is
    // skipped or counted twice: height 5 to 2 gives ends 2 and 5, bands of 2 and 3 rows.
    const int end = static_cast<int>(static_cast<int64_t>(row + 1) * height / toHeight);
    const int rows = end - y;
    for (; y < end; ++y) {
      const unsigned char* p = pixels + static_cast<size_t>(y) * width * channels;
      for (int x = 0; x < width; ++x, p += channels) {
        uint64_t* sum = &sums[static_cast<size_t>(column[x]) * channels];
        for (int c = 0; c < channels; ++c) sum[c] += p[c];
      }
    }
    unsigned char* out = &scaled[static_cast<size_t>(row) * toWidth * channels];
    for (int x = 0; x < toWidth; ++x) {
      // Adding half the area before dividing rounds to the nearest value: a sum of 10 over 4
      // pixels gives (10 + 2) / 4 = 3, not 2.
      const uint64_t area = static_cast<uint64_t>(covered[x]) * static_cast<uint64_t>(rows);
      for (int c = 0; c < channels; ++c) {
        out[x * channels + c] =
            static_cast<unsigned char>((sums[static_cast<size_t>(x) * channels + c] + area / 2) / area);
      }
    }
  }
  return scaled;
}

std::vector<unsigned char> encodePng(const std::vector<unsigned char>& pixels, int width, int height, int channels) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = channels == 4 ? PNG_FORMAT_RGBA : PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  // With a null buffer libpng only reports the size needed; the second call writes the data, and
  // `size` then holds the bytes used. The row stride of 0 means tightly packed rows, as scaleDown
  // produces.
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, pixels.data(), 0, nullptr)) return {};
  std::vector<unsigned char> encoded(size);
  if (!png_image_write_to_memory(&image, encoded.data(), &size, 0, pixels.data(), 0, nullptr)) return {};
  encoded.resize(size);
  return encoded;
}

}  // namespace

std::string base64(const std::vector<unsigned char>& bytes) {
  std::string text;
  text.reserve((bytes.size() + 2) / 3 * 4);
  size_t i = 0;
  // Three bytes form 24 bits, read as four 6-bit digits from the top. Writing i + 2 on the left
  // avoids the unsigned wrap that size() - 2 would have on empty input.
  for (; i + 2 < bytes.size(); i += 3) {
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (uint32_t{bytes[i + 1]} << 8) | bytes[i + 2];
    for (int shift = 18; shift >= 0; shift -= 6) text += kBase64Digits[(group >> shift) & 63];
  }
  // One byte left over gives two digits and two '=', two bytes give three digits and one: byte 77
  // becomes TQ==, bytes 77 and 97 become TWE=.
  if (i < bytes.size()) {
    const bool two = i + 1 < bytes.size();
    const uint32_t group = (uint32_t{bytes[i]} << 16) | (two ? uint32_t{bytes[i + 1]} << 8 : 0);
    text += kBase64Digits[(group >> 18) & 63];
    text += kBase64Digits[(group >> 12) & 63];
    text += two ? kBase64Digits[(group >> 6) & 63] : '=';
    text += '=';
  }
  return text;
}

std::vector<unsigned char> makeThumbnailPng(const unsigned char* pixels, int width, int height, int bytesPerPixel,
                                            int side, Thumbnail& thumbnail) {
  // Cleared first, so a rejected image leaves no size from an earlier use.
  thumbnail = Thumbnail();
  if (!pixels || width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4)) return {};
  // The cap at 1.0 keeps small images at their size and meets scaleDown's need for a target no
  // larger than the source.
  const double scale = std::min(1.0, static_cast<double>(side) / std::max(width, height));
  thumbnail.width = std::max(1, static_cast<int>(std::lround(width * scale)));
  // A very flat image keeps at least one row: 2000 x 5 at side 120 has scale 0.06, and 5 * 0.06 =
  // 0.3 would round to 0.
  thumbnail.height = std::max(1, static_cast<int>(std::lround(height * scale)));
  const std::vector<unsigned char> scaled =
      scaleDown(pixels, width, height, bytesPerPixel, thumbnail.width, thumbnail.height);
  return encodePng(scaled, thumbnail.width, thumbnail.height, bytesPerPixel);
}

Thumbnail makeThumbnail(const unsigned char* pixels, int width, int height, int bytesPerPixel, int side) {
  Thumbnail thumbnail;
  const std::vector<unsigned char> png = makeThumbnailPng(pixels, width, height, bytesPerPixel, side, thumbnail);
  if (!png.empty()) thumbnail.dataUri = "data:image/png;base64," + base64(png);
  return thumbnail;
}

}  // namespace plm_cli
