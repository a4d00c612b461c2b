// Fixtures of the hardening tests: small images encoded here with libpng and
// libjpeg in every layout a photo may come in, and damaged or hostile files.
#ifndef PLM_HARDENING_FILES_H
#define PLM_HARDENING_FILES_H

#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

// After <cstdio>: jpeglib.h uses FILE and size_t without including their headers.
#include <jpeglib.h>

namespace plm_hardening {

struct Rgb {
  unsigned char r, g, b;
};

// A picture as plain RGB bytes, row 0 first.
struct Picture {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> rgb;
  Rgb at(int x, int y) const {
    const unsigned char* p = &rgb[(static_cast<size_t>(y) * width + x) * 3];
    return Rgb{p[0], p[1], p[2]};
  }
};

// A ground of `ground` with two blocks of 8 x 8 pixels (aligned with JPEG's
// blocks, so a lossy encoding keeps them flat) in the colours given.
inline Picture blocksPicture(Rgb ground, Rgb first, Rgb second) {
  constexpr int kSide = 32;
  constexpr int kBlock = 8;
  Picture picture;
  picture.width = kSide;
  picture.height = kSide;
  picture.rgb.resize(static_cast<size_t>(kSide) * kSide * 3);
  for (int y = 0; y < kSide; ++y) {
    for (int x = 0; x < kSide; ++x) {
      Rgb colour = ground;
      if (x >= kBlock && x < 2 * kBlock && y >= kBlock && y < 2 * kBlock) colour = first;
      if (x >= 2 * kBlock && x < 3 * kBlock && y >= 2 * kBlock && y < 3 * kBlock) colour = second;
      unsigned char* p = &picture.rgb[(static_cast<size_t>(y) * kSide + x) * 3];
      p[0] = colour.r;
      p[1] = colour.g;
      p[2] = colour.b;
    }
  }
  return picture;
}

inline bool writeBytes(const std::string& path, const std::vector<unsigned char>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

inline std::vector<unsigned char> readBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<unsigned char>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// How a picture is stored in a PNG file.
enum class PngLayout {
  kRgb8,
  kRgb16,
  kRgba8,
  kPalette,
  kPaletteWithTransparency,
  kGrey8,
  kGrey16,
  kGreyAlpha8,
  kInterlacedRgb8
};

inline bool isGreyLayout(PngLayout layout) {
  return layout == PngLayout::kGrey8 || layout == PngLayout::kGrey16 || layout == PngLayout::kGreyAlpha8;
}

// Encodes `picture` (whose colours must be grey for the grey layouts and at
// most 256 for the palette ones) in `layout`. 16-bit samples are v * 257, so
// they come back as exactly v in 8 bits.
inline bool writePng(const std::string& path, const Picture& picture, PngLayout layout) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    std::fclose(file);
    return false;
  }
  png_init_io(png, file);
  int colourType = PNG_COLOR_TYPE_RGB;
  int depth = 8;
  int channels = 3;
  switch (layout) {
    case PngLayout::kRgb16:
      depth = 16;
      break;
    case PngLayout::kRgba8:
      colourType = PNG_COLOR_TYPE_RGBA;
      channels = 4;
      break;
    case PngLayout::kPalette:
    case PngLayout::kPaletteWithTransparency:
      colourType = PNG_COLOR_TYPE_PALETTE;
      channels = 1;
      break;
    case PngLayout::kGrey8:
      colourType = PNG_COLOR_TYPE_GRAY;
      channels = 1;
      break;
    case PngLayout::kGrey16:
      colourType = PNG_COLOR_TYPE_GRAY;
      channels = 1;
      depth = 16;
      break;
    case PngLayout::kGreyAlpha8:
      colourType = PNG_COLOR_TYPE_GRAY_ALPHA;
      channels = 2;
      break;
    default:
      break;
  }
  const bool interlaced = layout == PngLayout::kInterlacedRgb8;
  png_set_IHDR(png, info, picture.width, picture.height, depth, colourType,
               interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  std::vector<png_color> palette;
  std::vector<unsigned char> indices(static_cast<size_t>(picture.width) * picture.height);
  if (colourType == PNG_COLOR_TYPE_PALETTE) {
    for (size_t i = 0; i < indices.size(); ++i) {
      const unsigned char* p = &picture.rgb[i * 3];
      size_t k = 0;
      while (k < palette.size() && !(palette[k].red == p[0] && palette[k].green == p[1] && palette[k].blue == p[2]))
        ++k;
      if (k == palette.size()) palette.push_back(png_color{p[0], p[1], p[2]});
      indices[i] = static_cast<unsigned char>(k);
    }
    png_set_PLTE(png, info, palette.data(), static_cast<int>(palette.size()));
    if (layout == PngLayout::kPaletteWithTransparency) {
      std::vector<png_byte> alpha(palette.size(), 255);
      alpha[0] = 0;  // the ground: transparent, its colour still counts
      png_set_tRNS(png, info, alpha.data(), static_cast<int>(alpha.size()), nullptr);
    }
  }
  png_write_info(png, info);
  const size_t bytesPerSample = depth / 8;
  std::vector<unsigned char> row(static_cast<size_t>(picture.width) * channels * bytesPerSample);
  const int passes = png_set_interlace_handling(png);
  for (int pass = 0; pass < passes; ++pass) {
    for (int y = 0; y < picture.height; ++y) {
      size_t out = 0;
      for (int x = 0; x < picture.width; ++x) {
        const Rgb c = picture.at(x, y);
        const size_t pixel = static_cast<size_t>(y) * picture.width + x;
        auto put = [&](unsigned char v) {
          row[out++] = v;
          if (bytesPerSample == 2) row[out++] = v;  // v * 257, big-endian
        };
        if (colourType == PNG_COLOR_TYPE_PALETTE) {
          put(indices[pixel]);
        } else if (channels <= 2) {
          put(c.r);
          if (channels == 2) put(255);
        } else {
          put(c.r);
          put(c.g);
          put(c.b);
          if (channels == 4) put(255);
        }
      }
      png_write_row(png, row.data());
    }
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return std::fclose(file) == 0;
}

enum class JpegLayout { kRgb, kGrey, kCmykAdobe, kProgressive };

// Encodes `picture` as a JPEG of quality 95. CMYK files carry the Adobe
// marker and its inverted inks, as photo software writes them; progressive
// ones have libjpeg's ten scans.
inline std::vector<unsigned char> encodeJpeg(const Picture& picture, JpegLayout layout) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);
  jpeg_create_compress(&cinfo);
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  const int components = layout == JpegLayout::kGrey ? 1 : layout == JpegLayout::kCmykAdobe ? 4 : 3;
  cinfo.image_width = static_cast<JDIMENSION>(picture.width);
  cinfo.image_height = static_cast<JDIMENSION>(picture.height);
  cinfo.input_components = components;
  cinfo.in_color_space = layout == JpegLayout::kGrey        ? JCS_GRAYSCALE
                         : layout == JpegLayout::kCmykAdobe ? JCS_CMYK
                                                            : JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 95, TRUE);
  if (layout == JpegLayout::kProgressive) jpeg_simple_progression(&cinfo);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(static_cast<size_t>(picture.width) * components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = static_cast<int>(cinfo.next_scanline);
    for (int x = 0; x < picture.width; ++x) {
      const Rgb c = picture.at(x, y);
      unsigned char* p = &row[static_cast<size_t>(x) * components];
      if (components == 1) {
        p[0] = c.r;
      } else if (components == 3) {
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
      } else {
        // Ink = 255 - colour, no black ink; Adobe files store 255 - ink.
        p[0] = c.r;
        p[1] = c.g;
        p[2] = c.b;
        p[3] = 255;
      }
    }
    JSAMPROW rowPointer = row.data();
    jpeg_write_scanlines(&cinfo, &rowPointer, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<unsigned char> bytes(buffer, buffer + size);
  std::free(buffer);
  return bytes;
}

// A valid PNG signature and IHDR that claim `width` x `height` RGB pixels,
// and a few bytes of image data: a file of about 60 bytes.
inline std::vector<unsigned char> hugeClaimPng(unsigned width, unsigned height) {
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(width >> shift));
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(height >> shift));
  const unsigned char rest[] = {8, 2, 0, 0, 0};
  png.insert(png.end(), rest, rest + sizeof rest);
  const unsigned long crc = crc32(0, png.data() + 12, 17);
  for (int shift = 24; shift >= 0; shift -= 8) png.push_back(static_cast<unsigned char>(crc >> shift));
  const unsigned char idat[] = {0, 0, 0, 4, 'I', 'D', 'A', 'T', 0x78, 0x9C, 0x63, 0x60, 0, 0, 0, 0};
  png.insert(png.end(), idat, idat + sizeof idat);
  return png;
}

inline std::vector<unsigned char> hugeClaimPng(unsigned side) { return hugeClaimPng(side, side); }

inline void appendBigEndian32(std::vector<unsigned char>& bytes, unsigned long value) {
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<unsigned char>(value >> shift));
}

// One PNG chunk: length, type, data and the CRC of type and data.
inline std::vector<unsigned char> pngChunk(const char* type, const std::vector<unsigned char>& data) {
  std::vector<unsigned char> chunk;
  appendBigEndian32(chunk, data.size());
  chunk.insert(chunk.end(), type, type + 4);
  chunk.insert(chunk.end(), data.begin(), data.end());
  const unsigned long crc = crc32(0, chunk.data() + 4, static_cast<uInt>(data.size() + 4));
  appendBigEndian32(chunk, crc);
  return chunk;
}

// `png` with `count` compressed text chunks ("zTXt" or "iTXt") after its
// IHDR, each a zlib stream of a few kilobytes that inflates to `inflated`
// zero bytes: text no reader of the pixels needs, costly to inflate.
inline std::vector<unsigned char> withTextBombs(const std::vector<unsigned char>& png, const char* type, int count,
                                                size_t inflated) {
  const std::vector<unsigned char> zeros(inflated, 0);
  std::vector<unsigned char> compressed(compressBound(static_cast<uLong>(inflated)));
  uLongf compressedSize = static_cast<uLongf>(compressed.size());
  compress2(compressed.data(), &compressedSize, zeros.data(), static_cast<uLong>(inflated), 9);
  compressed.resize(compressedSize);
  const bool international = std::string(type) == "iTXt";
  std::vector<unsigned char> data = {'C', 'o', 'm', 'm', 'e', 'n', 't', 0};
  // iTXt: compressed, method 0, no language, no translated keyword.
  const std::vector<unsigned char> flags =
      international ? std::vector<unsigned char>{1, 0, 0, 0} : std::vector<unsigned char>{0};
  data.insert(data.end(), flags.begin(), flags.end());
  data.insert(data.end(), compressed.begin(), compressed.end());
  const std::vector<unsigned char> chunk = pngChunk(type, data);
  constexpr size_t kAfterHeader = 8 + 25;  // signature, IHDR chunk
  std::vector<unsigned char> bombed(png.begin(), png.begin() + kAfterHeader);
  for (int i = 0; i < count; ++i) bombed.insert(bombed.end(), chunk.begin(), chunk.end());
  bombed.insert(bombed.end(), png.begin() + kAfterHeader, png.end());
  return bombed;
}

// Where the frame header (SOF0 or SOF2 marker) of a JPEG starts, or 0.
inline size_t frameHeaderAt(const std::vector<unsigned char>& jpeg) {
  for (size_t i = 2; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) return i;
  return 0;
}

// `jpeg` relabelled as another frame type (0xC1 extended, 0xC3 lossless,
// 0xC5 hierarchical ...) with `precision` bits per sample: what such a file's
// headers say, which is all a reader looks at before refusing it.
inline std::vector<unsigned char> withFrameType(std::vector<unsigned char> jpeg, unsigned char marker,
                                                unsigned char precision) {
  const size_t frame = frameHeaderAt(jpeg);
  if (frame == 0 || frame + 4 >= jpeg.size()) return jpeg;
  jpeg[frame + 1] = marker;
  jpeg[frame + 4] = precision;
  return jpeg;
}

// A progressive JPEG of `scans` scans: libjpeg's ten, then its last scan (a
// refinement, a few bytes) again and again, as a hostile file repeats it.
inline std::vector<unsigned char> progressiveWithScans(int scans) {
  const std::vector<unsigned char> jpeg =
      encodeJpeg(blocksPicture({255, 255, 255}, {255, 0, 0}, {0, 0, 255}), JpegLayout::kProgressive);
  constexpr int kLibjpegScans = 10;
  size_t lastScan = 0;
  for (size_t i = 0; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) lastScan = i;
  const size_t end = jpeg.size() - 2;  // EOI
  std::vector<unsigned char> repeated(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  for (int i = kLibjpegScans; i < scans; ++i)
    repeated.insert(repeated.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(lastScan),
                    jpeg.begin() + static_cast<std::ptrdiff_t>(end));
  repeated.insert(repeated.end(), jpeg.begin() + static_cast<std::ptrdiff_t>(end), jpeg.end());
  return repeated;
}

// `jpeg` with an EXIF block right after its start marker whose first
// directory holds the orientation tag, in either byte order.
inline std::vector<unsigned char> withExifOrientation(const std::vector<unsigned char>& jpeg, int orientation,
                                                      bool bigEndian) {
  std::vector<unsigned char> tiff;
  auto put16 = [&](unsigned value) {
    const unsigned char high = static_cast<unsigned char>(value >> 8), low = static_cast<unsigned char>(value);
    tiff.push_back(bigEndian ? high : low);
    tiff.push_back(bigEndian ? low : high);
  };
  auto put32 = [&](unsigned long value) {
    put16(bigEndian ? static_cast<unsigned>(value >> 16) : static_cast<unsigned>(value & 0xFFFF));
    put16(bigEndian ? static_cast<unsigned>(value & 0xFFFF) : static_cast<unsigned>(value >> 16));
  };
  tiff.push_back(bigEndian ? 'M' : 'I');
  tiff.push_back(bigEndian ? 'M' : 'I');
  put16(42);
  put32(8);       // first directory right after the header
  put16(1);       // one entry
  put16(0x0112);  // orientation
  put16(3);       // SHORT
  put32(1);       // one value
  put16(static_cast<unsigned>(orientation));
  put16(0);
  put32(0);  // no further directory
  std::vector<unsigned char> segment = {0xFF, 0xE1, 0, 0, 'E', 'x', 'i', 'f', 0, 0};
  segment.insert(segment.end(), tiff.begin(), tiff.end());
  const size_t length = segment.size() - 2;
  segment[2] = static_cast<unsigned char>(length >> 8);
  segment[3] = static_cast<unsigned char>(length);
  // Copied into place: GCC 12 sees bounds problems in vector::insert here that are none.
  std::vector<unsigned char> tagged(jpeg.size() + segment.size());
  std::copy(jpeg.begin(), jpeg.begin() + 2, tagged.begin());
  std::copy(segment.begin(), segment.end(), tagged.begin() + 2);
  std::copy(jpeg.begin() + 2, jpeg.end(), tagged.begin() + 2 + static_cast<std::ptrdiff_t>(segment.size()));
  return tagged;
}

// A JPEG whose frame header claims `side` x `side` pixels: a real small
// encoding with its sizes rewritten.
inline std::vector<unsigned char> hugeClaimJpeg(unsigned side) {
  std::vector<unsigned char> jpeg =
      encodeJpeg(blocksPicture({255, 255, 255}, {0, 0, 0}, {255, 0, 0}), JpegLayout::kRgb);
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] == 0xFF && (jpeg[i + 1] == 0xC0 || jpeg[i + 1] == 0xC2)) {
      jpeg[i + 5] = static_cast<unsigned char>(side >> 8);
      jpeg[i + 6] = static_cast<unsigned char>(side);
      jpeg[i + 7] = static_cast<unsigned char>(side >> 8);
      jpeg[i + 8] = static_cast<unsigned char>(side);
      break;
    }
  }
  return jpeg;
}

}  // namespace plm_hardening

#endif
