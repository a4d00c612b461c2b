// JPEG reading: baseline, progressive, greyscale and both CMYK conventions,
// from fixtures encoded here with libjpeg; then damaged and hostile data.
#include <cstdio>
#include <cstdlib>

#include <jpeglib.h>

#include <chrono>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StripCollector.h"
#include "TestSupport.h"
#include "VyxPixelImage.h"

namespace {

// Four flat quadrants: JPEG keeps flat colours close, so quadrant centres are
// compared with a small tolerance.
constexpr int kSide = 64;
// Quadrants meet at 32, a multiple of both 8 and 16, so the edges fall on JPEG block boundaries
// even with halved chroma.
constexpr int kHalf = kSide / 2;
constexpr int kQuality = 95;
// Allowed difference per channel on the 0..255 scale, covering the loss from quantisation and
// colour conversion.
constexpr int kTolerance = 10;

struct Rgb {
  int r, g, b;
};
// Indexed by quadrant: top left, top right, bottom left, bottom right. The colours, greys and inks
// all use this order.
const Rgb kQuadrantColours[4] = {{220, 30, 30}, {30, 200, 60}, {40, 60, 210}, {128, 128, 128}};
const int kQuadrantGreys[4] = {30, 90, 160, 230};

// Plain ink amounts (255 = full ink) and the colours they print as.
struct Cmyk {
  int c, m, y, k;
};
const Cmyk kQuadrantInks[4] = {{0, 255, 255, 0}, {255, 0, 255, 0}, {255, 255, 0, 0}, {0, 0, 0, 128}};
// Each channel is (255 - ink) * (255 - k) / 255. The last quadrant has only k = 128, which leaves
// 127 in all three channels.
const Rgb kInkColours[4] = {{255, 0, 0}, {0, 255, 0}, {0, 0, 255}, {127, 127, 127}};

// Row half counts 2 and column half counts 1: (40, 10) is quadrant 1, (10, 40) is 2 and (40, 40)
// is 3.
int quadrantOf(int x, int y) { return (y >= kHalf ? 2 : 0) + (x >= kHalf ? 1 : 0); }

// The two inverted kinds store 255 minus the ink amount. They differ in the colour space of the
// file, CMYK or YCCK.
enum class JpegKind { kBaseline, kProgressive, kGrey, kCmykPlain, kCmykAdobeInverted, kYcckAdobeInverted };

// Compresses the four quadrants in memory, row by row, and returns the finished file. The kind
// decides the input colour space, the markers and the scan layout.
std::vector<unsigned char> encodeJpeg(JpegKind kind) {
  jpeg_compress_struct cinfo;
  jpeg_error_mgr error;
  cinfo.err = jpeg_std_error(&error);  // fixtures are valid: libjpeg's exit-on-error is fine here
  jpeg_create_compress(&cinfo);
  // Starting from null and zero makes libjpeg allocate the buffer itself and enlarge it as needed.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &buffer, &size);
  const bool grey = kind == JpegKind::kGrey;
  const bool inverted = kind == JpegKind::kCmykAdobeInverted || kind == JpegKind::kYcckAdobeInverted;
  const bool cmyk = inverted || kind == JpegKind::kCmykPlain;
  cinfo.image_width = kSide;
  cinfo.image_height = kSide;
  cinfo.input_components = grey ? 1 : cmyk ? 4 : 3;
  cinfo.in_color_space = grey ? JCS_GRAYSCALE : cmyk ? JCS_CMYK : JCS_RGB;
  // Must follow the input colour space, from which the defaults are derived, and come before the
  // settings below, which it would otherwise overwrite.
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, kQuality, TRUE);
  if (kind == JpegKind::kProgressive) jpeg_simple_progression(&cinfo);
  // libjpeg marks every CMYK file as Adobe's; a plain one carries no marker.
  if (kind == JpegKind::kCmykPlain) cinfo.write_Adobe_marker = FALSE;
  // The input stays CMYK; this changes only what is stored, and libjpeg converts while
  // compressing.
  if (kind == JpegKind::kYcckAdobeInverted) jpeg_set_colorspace(&cinfo, JCS_YCCK);
  jpeg_start_compress(&cinfo, TRUE);
  std::vector<unsigned char> row(size_t(kSide) * cinfo.input_components);
  while (cinfo.next_scanline < cinfo.image_height) {
    const int y = int(cinfo.next_scanline);
    for (int x = 0; x < kSide; ++x) {
      unsigned char* p = &row[size_t(x) * cinfo.input_components];
      const int q = quadrantOf(x, y);
      if (grey) {
        p[0] = (unsigned char)kQuadrantGreys[q];
      } else if (cmyk) {
        const Cmyk& ink = kQuadrantInks[q];
        const int values[4] = {ink.c, ink.m, ink.y, ink.k};
        // Red is ink (0, 255, 255, 0), so an inverted file gets (255, 0, 0, 255).
        for (int i = 0; i < 4; ++i) p[i] = (unsigned char)(inverted ? 255 - values[i] : values[i]);
      } else {
        p[0] = (unsigned char)kQuadrantColours[q].r;
        p[1] = (unsigned char)kQuadrantColours[q].g;
        p[2] = (unsigned char)kQuadrantColours[q].b;
      }
    }
    JSAMPROW rowPointer = row.data();
    jpeg_write_scanlines(&cinfo, &rowPointer, 1);
  }
  // Finishing flushes the last data and sets the final buffer and size, so neither may be read
  // earlier.
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<unsigned char> bytes(buffer, buffer + size);
  // libjpeg allocated this with malloc and leaves it to the caller; destroying the compressor does
  // not free it.
  std::free(buffer);
  return bytes;
}

// The three CMYK kinds share one answer, because the way inks are stored must not alter the colour
// read. Baseline and progressive fall to the default.
Rgb expectedColour(JpegKind kind, int quadrant) {
  switch (kind) {
    case JpegKind::kGrey:
      return Rgb{kQuadrantGreys[quadrant], kQuadrantGreys[quadrant], kQuadrantGreys[quadrant]};
    case JpegKind::kCmykPlain:
    case JpegKind::kCmykAdobeInverted:
    case JpegKind::kYcckAdobeInverted:
      return kInkColours[quadrant];
    default:
      return kQuadrantColours[quadrant];
  }
}

TEST(PixelImageJpegRead, EveryKindGivesRgbCloseToTheOriginal) {
  struct Case {
    const char* name;
    JpegKind kind;
  };
  const Case kCases[] = {
      {"baseline 4:2:0", JpegKind::kBaseline},
      {"progressive", JpegKind::kProgressive},
      {"greyscale", JpegKind::kGrey},
      {"CMYK without Adobe marker", JpegKind::kCmykPlain},
      {"CMYK, Adobe inverted", JpegKind::kCmykAdobeInverted},
      {"YCCK, Adobe inverted", JpegKind::kYcckAdobeInverted},
  };
  for (const Case& c : kCases) {
    const std::vector<unsigned char> jpeg = encodeJpeg(c.kind);
    VyxString reason;
    VyxPixelImage* image = VyxPixelImage::CreateFromMemory(jpeg.data(), jpeg.size(), &reason);
    ASSERT_NE(image, nullptr) << c.name << ": " << reason.ConvertToChar();
    EXPECT_EQ(image->GetBitsPerPixel(), 24) << c.name;
    int width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_EQ(width, kSide) << c.name;
    EXPECT_EQ(height, kSide) << c.name;
    for (int q = 0; q < 4; ++q) {
      // Samples the middle of each quadrant, away from edges where colours may bleed. Quadrant 3
      // gives x = y = 48.
      const int x = (q % 2) * kHalf + kHalf / 2;
      const int y = (q / 2) * kHalf + kHalf / 2;
      // Rows are tightly packed at three bytes a pixel: for (48, 48) the offset is (48 * 64 + 48)
      // * 3 = 9360.
      const unsigned char* p = image->GetPixels() + (size_t(y) * kSide + x) * 3;
      const Rgb want = expectedColour(c.kind, q);
      EXPECT_NEAR(p[0], want.r, kTolerance) << c.name << " quadrant " << q << " red";
      EXPECT_NEAR(p[1], want.g, kTolerance) << c.name << " quadrant " << q << " green";
      EXPECT_NEAR(p[2], want.b, kTolerance) << c.name << " quadrant " << q << " blue";
    }
    image->Release();
    // Strips that cut libjpeg's row groups (4:2:0 gives two rows at a time)
    // and a single one of every row.
    for (int stripRows : {1, 3, 16, kSide}) {
      // An empty string means that the strips matched the whole image. Strips of 3 also leave a
      // shorter last one, as 64 = 21 * 3 + 1.
      EXPECT_EQ(plm_test::stripsDifferFromImage(jpeg, stripRows), "") << c.name << ", strips of " << stripRows;
    }
  }
}

// SOI and a baseline frame header (SOF0) of three 8-bit components, nothing else.
std::vector<unsigned char> frameHeaderOnly(unsigned width, unsigned height) {
  // The segment length 0x11 is 17: two length bytes, one for precision, four for the size, one for
  // the component count and three per component. Height comes before width, high byte first, and
  // neither may exceed 65535.
  return {0xFF,
          0xD8,
          0xFF,
          0xC0,
          0x00,
          0x11,
          8,
          (unsigned char)(height >> 8),
          (unsigned char)height,
          (unsigned char)(width >> 8),
          (unsigned char)width,
          3,
          1,
          0x11,
          0,
          2,
          0x11,
          0,
          3,
          0x11,
          0};
}

// The same datastream with its baseline frame header claiming another size:
// the entropy-coded data then ends at the next marker long before the rows do.
std::vector<unsigned char> withFrameSize(std::vector<unsigned char> jpeg, unsigned width, unsigned height) {
  // The bound keeps the furthest write, at i + 8, inside the data. Only the first FF C0 is
  // changed; data without one comes back as it was.
  for (size_t i = 0; i + 8 < jpeg.size(); ++i) {
    if (jpeg[i] != 0xFF || jpeg[i + 1] != 0xC0) continue;
    // Marker, length and precision take five bytes, so height starts at offset 5 and width at 7.
    jpeg[i + 5] = (unsigned char)(height >> 8);
    jpeg[i + 6] = (unsigned char)height;
    jpeg[i + 7] = (unsigned char)(width >> 8);
    jpeg[i + 8] = (unsigned char)width;
    break;
  }
  return jpeg;
}

std::string readFailure(const std::vector<unsigned char>& bytes) {
  VyxString reason;
  VyxPixelImage* image = VyxPixelImage::CreateFromMemory(bytes.data(), bytes.size(), &reason);
  if (image) {
    image->Release();
    // A marker word that matches no expected reason, so a file read by mistake fails the
    // comparison.
    return "read";
  }
  return reason.ConvertToChar();
}

TEST(PixelImageJpegRead, DamagedDataGivesNullWithReason) {
  const std::vector<unsigned char> good = encodeJpeg(JpegKind::kBaseline);
  const std::vector<unsigned char> progressive = encodeJpeg(JpegKind::kProgressive);
  std::vector<unsigned char> garbage = {0xFF, 0xD8, 0xFF};
  // Keeps the three start bytes and fills the other 61 with 0x5A.
  garbage.resize(64, 0x5A);
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  const Case kCases[] = {
      {"start marker only", {0xFF, 0xD8, 0xFF}},
      {"garbage after the start marker", garbage},
      {"cut in half", std::vector<unsigned char>(good.begin(), good.begin() + good.size() / 2)},
      {"progressive cut in half",
       std::vector<unsigned char>(progressive.begin(), progressive.begin() + progressive.size() / 2)},
      {"end marker missing", std::vector<unsigned char>(good.begin(), good.end() - 2)},
      {"frame header without data", frameHeaderOnly(64, 64)},
      {"zero width", frameHeaderOnly(0, 64)},
      {"frame header enlarged beyond its data", withFrameSize(good, 2000, 2000)},
  };
  // libjpeg's standard handling of data that ends early is a warning and made-up pixels. These
  // cases demand null instead, with one reason for all of them.
  for (const Case& c : kCases) EXPECT_EQ(readFailure(c.bytes), "truncated or corrupt JPEG data") << c.name;
}

TEST(PixelImageJpegRead, HugeDimensionsAreRefusedFromTheHeaderAlone) {
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    const char* reason;
  };
  std::vector<unsigned char> wholeFileBigHeader = encodeJpeg(JpegKind::kBaseline);
  // The SOF0 of libjpeg's output follows SOI, APP0 (18 bytes) and two DQT
  // segments; find it rather than count.
  for (size_t i = 2; i + 9 < wholeFileBigHeader.size(); ++i) {
    if (wholeFileBigHeader[i] != 0xFF || wholeFileBigHeader[i + 1] != 0xC0) continue;
    // 0xEA60 is 234 * 256 + 96 = 60000. Unlike the bare headers, this file has real image data
    // after the size.
    wholeFileBigHeader[i + 5] = 0xEA;  // height 60000
    wholeFileBigHeader[i + 6] = 0x60;
    wholeFileBigHeader[i + 7] = 0xEA;  // width 60000
    wholeFileBigHeader[i + 8] = 0x60;
    break;
  }
  const Case kCases[] = {
      {"65500 x 65500 in 21 bytes", frameHeaderOnly(65500, 65500),
       "image too large: 65500 x 65500 pixels (the limit is 268435456)"},
      {"65535 x 65535", frameHeaderOnly(65535, 65535),
       "image too large: 65535 x 65535 pixels (the limit is 268435456)"},
      {"exactly 2^31 bytes", frameHeaderOnly(32768, 16384),
       "image too large: 32768 x 16384 pixels (the limit is 268435456)"},
      {"whole file with a 60000 x 60000 header", wholeFileBigHeader,
       "image too large: 60000 x 60000 pixels (the limit is 268435456)"},
  };
  // The limit counts pixels: 32768 x 16384 is 536870912, twice the limit, and reaches 2^31 bytes
  // at four bytes a pixel. The size must be refused before missing data is noticed, or the 21-byte
  // files would be reported as corrupt.
  for (const Case& c : kCases) {
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(readFailure(c.bytes), c.reason) << c.name;
    // Allocating (let alone touching) gigabytes would take far longer.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(50)) << c.name;
  }
}

TEST(PixelImageJpegRead, FileNamedPngIsStillReadAsJpeg) {
  plm_test::TempDir dir;
  const std::string path = dir.file("looks like a.png");
  const std::vector<unsigned char> jpeg = encodeJpeg(JpegKind::kBaseline);
  // The temporary stream closes at the end of this statement, so the file is complete before it is
  // opened below.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(path.c_str(), VyxReadOnly, 0);
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->GetBitsPerPixel(), 24);
  // The first pixel lies in quadrant 0, whose red is 220, so 210 to 230 passes.
  EXPECT_NEAR(image->GetPixels()[0], kQuadrantColours[0].r, kTolerance);
  image->Release();
}

}  // namespace
