// PNG reading: every colour type, bit depth, tRNS and interlace, checked
// pixel by pixel against fixtures encoded here with libpng itself; then
// damaged and hostile PNG data.
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StripCollector.h"
#include "VyxPixelImage.h"
#include "internal/DecodedImage.h"

namespace {

// One fixture to encode and then to predict. `name` is borrowed: it points at a literal or into
// the static list in allCases, so nothing here frees it.
struct PngCase {
  const char* name;
  int colourType;
  int bitDepth;
  bool interlaced;
  bool withTrns;
};

// Odd sizes so that sub-byte rows end mid-byte and every Adam7 pass has pixels.
constexpr int kWidth = 13;
constexpr int kHeight = 11;

// Channels as the file stores them, not as the reader returns them: a palette pixel is one index
// here although it decodes to three or four bytes.
int channelsOf(int colourType) {
  switch (colourType) {
    case PNG_COLOR_TYPE_GRAY:
    case PNG_COLOR_TYPE_PALETTE:
      return 1;
    case PNG_COLOR_TYPE_GRAY_ALPHA:
      return 2;
    case PNG_COLOR_TYPE_RGB:
      return 3;
    default:
      return 4;
  }
}

// Sample of channel c at (x, y), in the file's bit depth. 16-bit samples are
// v * 257 so that they come back as exactly v whether libpng scales or strips.
unsigned sampleAt(const PngCase& c, int x, int y, int channel) {
  // The largest sum is 12 * 7 + 10 * 13 + 3 * 5 + 3 = 232, so the mask cuts nothing at this
  // picture size. Within a channel no two pixels share a value, since 7x + 13y repeats only when x
  // moves by 13.
  const unsigned v8 = unsigned(x * 7 + y * 13 + channel * 5 + 3) & 0xFF;
  if (c.bitDepth == 16) return v8 * 257;
  // Shallow depths keep the low bits: pixel (1, 1) gives 23, which becomes 7 at 4 bits, 3 at 2
  // bits and 1 at 1 bit.
  return v8 & ((1u << c.bitDepth) - 1);
}

// Red and green wrap modulo 256, but blue falls by one per index, so all 256 entries differ and a
// wrong index shows up as a wrong colour.
png_color paletteEntry(int index) {
  return png_color{png_byte(index * 3), png_byte(index * 5 + 1), png_byte(255 - index)};
}
// tRNS may cover just the start of a palette; the entries past it are opaque. The five alphas are
// 10, 50, 90, 130 and 170, and index 5 is the first with 255.
constexpr int kPaletteTrnsCount = 5;
png_byte paletteAlpha(int index) { return index < kPaletteTrnsCount ? png_byte(index * 40 + 10) : png_byte(255); }

// The colour made transparent by tRNS in grey and RGB images: that of (1, 1).
constexpr int kKeyX = 1;
constexpr int kKeyY = 1;

struct MemoryOut {
  std::vector<unsigned char>* bytes;
};

// libpng hands over the file in pieces, in order, so each one is appended to the vector that
// encodeFixture owns.
void appendBytes(png_structp png, png_bytep data, size_t length) {
  auto* out = static_cast<MemoryOut*>(png_get_io_ptr(png));
  out->bytes->insert(out->bytes->end(), data, data + length);
}
// Needed although it does nothing: with a null flush callback libpng falls back to its stdio one,
// which would take the MemoryOut for a FILE.
void noFlush(png_structp) {}

// Packs the samples of one row as the PNG format stores them.
void packRow(const PngCase& c, int y, unsigned char* row) {
  const int channels = channelsOf(c.colourType);
  size_t bit = 0;
  for (int x = 0; x < kWidth; ++x)
    for (int ch = 0; ch < channels; ++ch) {
      const unsigned value = sampleAt(c, x, y, ch);
      if (c.bitDepth == 16) {
        row[bit / 8] = (unsigned char)(value >> 8);
        row[bit / 8 + 1] = (unsigned char)(value & 0xFF);
      } else if (c.bitDepth == 8) {
        row[bit / 8] = (unsigned char)value;
      } else {
        // The leftmost pixel takes the highest bits: at 2 bits the second sample has bit = 2 and
        // is shifted by 8 - 2 - 2 = 4. Samples sharing a byte are ORed together, so the row must
        // arrive zeroed.
        row[bit / 8] |= (unsigned char)(value << (8 - c.bitDepth - bit % 8));
      }
      bit += size_t(c.bitDepth);
    }
}

// libpng reports errors by longjmp here; nothing with a destructor is
// created in this frame after setjmp.
bool encodeWithLibpng(const PngCase& c, unsigned char* rows, size_t stride, MemoryOut* out) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  // A libpng error in the calls below lands here. Bytes already appended to `out` stay there;
  // encodeFixture drops them when it sees false.
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    return false;
  }
  png_set_write_fn(png, out, appendBytes, noFlush);
  png_set_IHDR(png, info, kWidth, kHeight, c.bitDepth, c.colourType,
               c.interlaced ? PNG_INTERLACE_ADAM7 : PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_BASE,
               PNG_FILTER_TYPE_BASE);
  png_color palette[256];
  png_byte alphas[kPaletteTrnsCount];
  // Used for palette cases alone, whose depth is at most 8, so it stays within the 256 entries of
  // `palette`.
  const int paletteSize = 1 << c.bitDepth;
  if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
    for (int i = 0; i < paletteSize; ++i) palette[i] = paletteEntry(i);
    png_set_PLTE(png, info, palette, paletteSize);
  }
  if (c.withTrns) {
    png_color_16 key = {};
    if (c.colourType == PNG_COLOR_TYPE_PALETTE) {
      // tRNS may not have more entries than the palette: a 1-bit palette has 2 colours and gets 2
      // alphas, a 2-bit one gets 4, the deeper ones all 5.
      const int count = paletteSize < kPaletteTrnsCount ? paletteSize : kPaletteTrnsCount;
      for (int i = 0; i < count; ++i) alphas[i] = paletteAlpha(i);
      png_set_tRNS(png, info, alphas, count, nullptr);
    } else {
      // The key is given in the file's own bit depth, not widened to 8 bits: at 16 bits the grey
      // key is 23 * 257 = 5911.
      key.gray = png_uint_16(sampleAt(c, kKeyX, kKeyY, 0));
      key.red = key.gray;
      key.green = png_uint_16(sampleAt(c, kKeyX, kKeyY, 1));
      key.blue = png_uint_16(sampleAt(c, kKeyX, kKeyY, 2));
      png_set_tRNS(png, info, nullptr, 0, &key);
    }
  }
  png_write_info(png, info);
  if (c.interlaced) png_set_interlace_handling(png);
  png_bytep rowPointers[kHeight];
  for (int y = 0; y < kHeight; ++y) rowPointers[y] = rows + stride * size_t(y);
  png_write_image(png, rowPointers);
  // Writes the closing IEND chunk, the 12 bytes that one of the damaged cases cuts off.
  png_write_end(png, nullptr);
  png_destroy_write_struct(&png, &info);
  return true;
}

std::vector<unsigned char> encodeFixture(const PngCase& c) {
  // Bits per row rounded up to whole bytes: 13 grey pixels of 1 bit take (13 + 7) / 8 = 2 bytes,
  // 13 RGB pixels of 16 bits take 78.
  const size_t stride = (size_t(kWidth) * channelsOf(c.colourType) * c.bitDepth + 7) / 8;
  std::vector<unsigned char> rows(stride * kHeight, 0);
  for (int y = 0; y < kHeight; ++y) packRow(c, y, rows.data() + stride * size_t(y));
  std::vector<unsigned char> bytes;
  MemoryOut out{&bytes};
  if (!encodeWithLibpng(c, rows.data(), stride, &out)) bytes.clear();
  return bytes;
}

// The 8-bit value of a sample once widened to 8 bits (grey 1/2/4 replicate
// their bits: 1 -> 255, 2 -> 85 steps, 4 -> 17 steps).
unsigned to8Bits(const PngCase& c, unsigned sample) {
  if (c.bitDepth == 16) return sample / 257;
  return sample * 255 / ((1u << c.bitDepth) - 1);
}

struct Rgba {
  unsigned r, g, b, a;
};

// Works the pixel out from the fixture's formulas alone, never from the encoded bytes, so the
// reader is held against an independent answer.
Rgba expectedPixel(const PngCase& c, int x, int y) {
  const unsigned s0 = sampleAt(c, x, y, 0);
  switch (c.colourType) {
    case PNG_COLOR_TYPE_PALETTE: {
      const png_color entry = paletteEntry(int(s0));
      return Rgba{entry.red, entry.green, entry.blue, c.withTrns ? paletteAlpha(int(s0)) : 255u};
    }
    case PNG_COLOR_TYPE_GRAY: {
      const unsigned grey = c.bitDepth == 16 ? s0 / 257 : to8Bits(c, s0);
      // Compared in the file's depth, before widening. At 1 bit the key is 1, so every pixel with
      // sample 1 is transparent; at 8 and 16 bits only (1, 1) is.
      const bool key = s0 == sampleAt(c, kKeyX, kKeyY, 0);
      return Rgba{grey, grey, grey, c.withTrns && key ? 0u : 255u};
    }
    case PNG_COLOR_TYPE_GRAY_ALPHA: {
      const unsigned grey = to8Bits(c, s0);
      return Rgba{grey, grey, grey, to8Bits(c, sampleAt(c, x, y, 1))};
    }
    case PNG_COLOR_TYPE_RGB: {
      bool key = true;
      for (int ch = 0; ch < 3; ++ch) key = key && sampleAt(c, x, y, ch) == sampleAt(c, kKeyX, kKeyY, ch);
      return Rgba{to8Bits(c, s0), to8Bits(c, sampleAt(c, x, y, 1)), to8Bits(c, sampleAt(c, x, y, 2)),
                  c.withTrns && key ? 0u : 255u};
    }
    default:
      return Rgba{to8Bits(c, s0), to8Bits(c, sampleAt(c, x, y, 1)), to8Bits(c, sampleAt(c, x, y, 2)),
                  to8Bits(c, sampleAt(c, x, y, 3))};
  }
}

// Decides between 32 and 24 bits per pixel in the reader's output. A tRNS chunk counts as alpha
// even though the file's colour type has none.
bool expectsAlpha(const PngCase& c) { return c.withTrns || (c.colourType & PNG_COLOR_MASK_ALPHA) != 0; }

std::vector<PngCase> allCases() {
  struct TypeDepths {
    const char* name;
    int colourType;
    std::vector<int> depths;
    // PNG forbids tRNS in the types that already carry an alpha channel.
    bool trnsAllowed;
  };
  const TypeDepths kTypes[] = {
      {"grey", PNG_COLOR_TYPE_GRAY, {1, 2, 4, 8, 16}, true},
      {"grey+alpha", PNG_COLOR_TYPE_GRAY_ALPHA, {8, 16}, false},
      {"palette", PNG_COLOR_TYPE_PALETTE, {1, 2, 4, 8}, true},
      {"rgb", PNG_COLOR_TYPE_RGB, {8, 16}, true},
      {"rgba", PNG_COLOR_TYPE_RGB_ALPHA, {8, 16}, false},
  };
  std::vector<PngCase> cases;
  static std::vector<std::string> names;  // the case names must outlive the table
  // Room for the 52 names of one call, so that push_back does not move the strings: a short string
  // can hold its characters inside itself, and moving it would leave the c_str() pointers in the
  // cases dangling.
  names.reserve(128);
  for (const TypeDepths& type : kTypes)
    for (int depth : type.depths)
      for (int interlaced = 0; interlaced < 2; ++interlaced)
        for (int trns = 0; trns < (type.trnsAllowed ? 2 : 1); ++trns) {
          names.push_back(std::string(type.name) + " " + std::to_string(depth) + "-bit" +
                          (interlaced ? " interlaced" : "") + (trns ? " with tRNS" : ""));
          cases.push_back(PngCase{names.back().c_str(), type.colourType, depth, interlaced != 0, trns != 0});
        }
  return cases;
}

TEST(PixelImagePngRead, EveryColourTypeDepthAndInterlaceGivesExactPixels) {
  for (const PngCase& c : allCases()) {
    const std::vector<unsigned char> png = encodeFixture(c);
    ASSERT_FALSE(png.empty()) << c.name;
    VyxString reason;
    VyxPixelImage* image = VyxPixelImage::CreateFromMemory(png.data(), png.size(), &reason);
    ASSERT_NE(image, nullptr) << c.name << ": " << reason.ConvertToChar();
    const int bytesPerPixel = expectsAlpha(c) ? 4 : 3;
    EXPECT_EQ(image->GetBitsPerPixel(), bytesPerPixel * 8) << c.name;
    int width = 0, height = 0;
    image->GetSize(width, height);
    EXPECT_EQ(width, kWidth) << c.name;
    EXPECT_EQ(height, kHeight) << c.name;
    const unsigned char* pixels = image->GetPixels();
    // Three wrong pixels end a case, so a broken layout does not flood the log and the other cases
    // still run.
    int wrong = 0;
    for (int y = 0; y < kHeight && wrong < 3; ++y)
      for (int x = 0; x < kWidth && wrong < 3; ++x) {
        const Rgba want = expectedPixel(c, x, y);
        // Rows are packed without padding: pixel (2, 1) at 3 bytes per pixel starts at (13 + 2) *
        // 3 = 45.
        const unsigned char* p = pixels + (size_t(y) * kWidth + x) * bytesPerPixel;
        const unsigned alpha = bytesPerPixel == 4 ? p[3] : 255u;
        if (p[0] == want.r && p[1] == want.g && p[2] == want.b && alpha == want.a) continue;
        ++wrong;
        ADD_FAILURE() << c.name << " pixel (" << x << ", " << y << "): got " << int(p[0]) << "," << int(p[1]) << ","
                      << int(p[2]) << "," << alpha << " want " << want.r << "," << want.g << "," << want.b << ","
                      << want.a;
      }
    image->Release();
    // Read strip by strip (interlaced ones come whole), the same bytes.
    for (int stripRows : {1, 4, kHeight}) {
      // The 11 rows do not divide by 4, so that height also covers a shorter last strip, of 3
      // rows.
      EXPECT_EQ(plm_test::stripsDifferFromImage(png, stripRows), "") << c.name << ", strips of " << stripRows;
    }
  }
}

// --- damaged and hostile PNG data -----------------------------------------

constexpr size_t kSignatureSize = 8;
constexpr size_t kChunkHeaderSize = 8;  // length, type
constexpr size_t kCrcSize = 4;

const PngCase kPlainRgb = {"rgb 8-bit", PNG_COLOR_TYPE_RGB, 8, false, false};

void putBigEndian32(unsigned char* at, uint32_t value) {
  at[0] = (unsigned char)(value >> 24);
  at[1] = (unsigned char)(value >> 16);
  at[2] = (unsigned char)(value >> 8);
  at[3] = (unsigned char)value;
}

// Recomputes the CRC of the chunk starting at `chunkStart`.
void fixCrc(std::vector<unsigned char>& png, size_t chunkStart) {
  const uint32_t length = (uint32_t(png[chunkStart]) << 24) | (uint32_t(png[chunkStart + 1]) << 16) |
                          (uint32_t(png[chunkStart + 2]) << 8) | png[chunkStart + 3];
  const unsigned char* typeAndData = png.data() + chunkStart + 4;
  // The CRC covers the type and the data but not the length field, hence the start 4 bytes in and
  // the 4 added to the length.
  const uint32_t crc = uint32_t(crc32(0, typeAndData, uInt(4 + length)));
  putBigEndian32(png.data() + chunkStart + kChunkHeaderSize + length, crc);
}

// A complete, valid-CRC PNG prefix claiming `width` x `height` RGB pixels,
// with no image data after it.
std::vector<unsigned char> headerOnlyPng(uint32_t width, uint32_t height) {
  std::vector<unsigned char> png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // Room for the 13 bytes of IHDR data and the CRC, 33 bytes in all. The zeros are already valid
  // for compression, filter and no interlacing.
  png.resize(png.size() + 13 + kCrcSize, 0);
  putBigEndian32(&png[16], width);
  putBigEndian32(&png[20], height);
  png[24] = 8;  // bit depth
  png[25] = PNG_COLOR_TYPE_RGB;
  // Has to follow the last change to the fields, or the header would fail on its CRC instead of
  // its size.
  fixCrc(png, kSignatureSize);
  return png;
}

// Steps from chunk to chunk by their length fields instead of searching for the letters, which
// could also turn up in compressed data. Gives npos if the type is not there.
size_t findChunk(const std::vector<unsigned char>& png, const char* type) {
  for (size_t at = kSignatureSize; at + kChunkHeaderSize <= png.size();) {
    const uint32_t length =
        (uint32_t(png[at]) << 24) | (uint32_t(png[at + 1]) << 16) | (uint32_t(png[at + 2]) << 8) | png[at + 3];
    if (std::memcmp(&png[at + 4], type, 4) == 0) return at;
    at += kChunkHeaderSize + length + kCrcSize;
  }
  return std::string::npos;
}

VyxPixelImage* readBytes(const std::vector<unsigned char>& bytes, std::string& reason) {
  VyxString text;
  VyxPixelImage* image = VyxPixelImage::CreateFromMemory(bytes.data(), bytes.size(), &text);
  reason = text.ConvertToChar();
  return image;
}

// The fixture with a private ancillary chunk of `padding` bytes after IHDR:
// the reader passes it over, and the chunks after it (the image data) land
// across the stream's block boundaries.
std::vector<unsigned char> paddedFixture(const PngCase& c, size_t padding) {
  std::vector<unsigned char> png = encodeFixture(c);
  if (padding == 0 || png.empty()) return png;
  const size_t afterHeader = kSignatureSize + kChunkHeaderSize + 13 + kCrcSize;
  std::vector<unsigned char> chunk(kChunkHeaderSize + padding + kCrcSize, 0x5A);
  putBigEndian32(chunk.data(), uint32_t(padding));
  std::memcpy(chunk.data() + 4, "prVt", 4);
  fixCrc(chunk, 0);
  png.insert(png.begin() + std::ptrdiff_t(afterHeader), chunk.begin(), chunk.end());
  return png;
}

bool writeFile(const std::string& path, const std::vector<unsigned char>& bytes) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  return std::fclose(file) == 0 && written;
}

// A PNG read strip by strip from its file is decoded as it is read, a block
// at a time: the same pixels as the whole read, or the same failure, for
// every layout, wherever the blocks cut the chunks, and cut short anywhere.
TEST(PixelImagePngRead, StripsReadFromTheFileAreTheWholeRead) {
  const std::string path = ::testing::TempDir() + "png_stream_fixture.png";
  constexpr size_t kBlock = 64 * 1024;
  const size_t kPaddings[] = {0, kBlock - 60, kBlock - 41, 3 * kBlock + 17};
  for (const PngCase& c : allCases()) {
    for (size_t padding : kPaddings) {
      const std::vector<unsigned char> png = paddedFixture(c, padding);
      ASSERT_FALSE(png.empty()) << c.name;
      const size_t idat = findChunk(png, "IDAT");
      const size_t iend = findChunk(png, "IEND");
      ASSERT_NE(idat, std::string::npos);
      // Whole; followed by bytes after IEND; cut in the image data, before
      // IEND, inside the padding, inside the header, after the signature.
      std::vector<std::vector<unsigned char>> files = {png, png};
      files[1].insert(files[1].end(), 100, 0x11);
      for (size_t cut : {idat + kChunkHeaderSize + 5, iend, padding / 2 + 40, size_t(20), kSignatureSize})
        if (cut < png.size()) files.emplace_back(png.begin(), png.begin() + std::ptrdiff_t(cut));
      for (const std::vector<unsigned char>& bytes : files) {
        ASSERT_TRUE(writeFile(path, bytes));
        EXPECT_EQ(plm_test::fileStripsDifferFromImage(path, bytes, 4), "")
            << c.name << ", padding " << padding << ", " << bytes.size() << " of " << png.size() << " bytes";
      }
    }
  }
  std::remove(path.c_str());
}

struct MemoryIn {
  const std::vector<unsigned char>* bytes;
  size_t at;
};

void readBytesIn(png_structp png, png_bytep data, size_t length) {
  auto* in = static_cast<MemoryIn*>(png_get_io_ptr(png));
  if (in->bytes->size() - in->at < length) png_error(png, "end of data");
  std::memcpy(data, in->bytes->data() + in->at, length);
  in->at += length;
}

// libpng's own expansion of a palette image, to RGBA when it has tRNS:
// the pixels the host's reader must give. Empty when libpng fails.
std::vector<unsigned char> libpngPaletteExpansion(const std::vector<unsigned char>& bytes) {
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png_create_info_struct(png);
  MemoryIn in{&bytes, 0};
  std::vector<unsigned char>* pixels = new std::vector<unsigned char>;
  if (setjmp(png_jmpbuf(png))) {
    png_destroy_read_struct(&png, &info, nullptr);
    delete pixels;
    return {};
  }
  png_set_read_fn(png, &in, readBytesIn);
  png_read_info(png, info);
  png_set_palette_to_rgb(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  const size_t stride = png_get_rowbytes(png, info);
  pixels->resize(stride * png_get_image_height(png, info));
  for (int pass = 0; pass < passes; ++pass)
    for (png_uint_32 y = 0; y < png_get_image_height(png, info); ++y)
      png_read_row(png, pixels->data() + stride * y, nullptr);
  png_destroy_read_struct(&png, &info, nullptr);
  std::vector<unsigned char> result = *pixels;
  delete pixels;
  return result;
}

// Palette images are expanded by the reader itself from a table of their
// colours: the pixels libpng's expansion gives, for every depth, with and
// without tRNS, and for indices past the end of a short PLTE chunk (black)
// or of the tRNS entries (opaque); in strips, read from a file, too.
TEST(PixelImagePngRead, PaletteImagesGiveLibpngsExpansion) {
  const std::string path = ::testing::TempDir() + "png_palette_fixture.png";
  for (const PngCase& c : allCases()) {
    if (c.colourType != PNG_COLOR_TYPE_PALETTE) continue;
    std::vector<unsigned char> png = encodeFixture(c);
    std::vector<std::vector<unsigned char>> files = {png};
    // The PLTE chunk cut short (to three entries, one for 1-bit): indices
    // lie beyond it.
    const size_t plte = findChunk(png, "PLTE");
    ASSERT_NE(plte, std::string::npos) << c.name;
    const size_t entries = std::min<size_t>(3, (size_t(1) << c.bitDepth) - 1);
    const size_t kept = 3 * entries;
    png.erase(png.begin() + std::ptrdiff_t(plte + kChunkHeaderSize + kept),
              png.begin() + std::ptrdiff_t(plte + kChunkHeaderSize + 3 * (size_t(1) << c.bitDepth)));
    putBigEndian32(&png[plte], uint32_t(kept));
    fixCrc(png, plte);
    const size_t trns = findChunk(png, "tRNS");
    if (trns == std::string::npos || size_t(png[trns + 3]) <= entries) files.push_back(png);
    for (const std::vector<unsigned char>& bytes : files) {
      const std::vector<unsigned char> expected = libpngPaletteExpansion(bytes);
      ASSERT_FALSE(expected.empty()) << c.name;
      VyxString reason;
      VyxPixelImage* image = VyxPixelImage::CreateFromMemory(bytes.data(), bytes.size(), &reason);
      ASSERT_NE(image, nullptr) << c.name << ": " << reason.ConvertToChar();
      const size_t size = size_t(kWidth) * kHeight * size_t(image->GetBitsPerPixel() / 8);
      EXPECT_EQ(size, expected.size()) << c.name;
      EXPECT_TRUE(size == expected.size() && std::memcmp(image->GetPixels(), expected.data(), size) == 0)
          << c.name << ", " << bytes.size() << " bytes, " << (c.interlaced ? "interlaced" : "");
      image->Release();
      EXPECT_EQ(plm_test::stripsDifferFromImage(bytes, 4), "") << c.name;
      ASSERT_TRUE(writeFile(path, bytes));
      EXPECT_EQ(plm_test::fileStripsDifferFromImage(path, bytes, 4), "") << c.name;
    }
  }
  std::remove(path.c_str());
}

TEST(PixelImagePngRead, DamagedDataGivesNullWithReason) {
  const std::vector<unsigned char> good = encodeFixture(kPlainRgb);
  const size_t idat = findChunk(good, "IDAT");
  ASSERT_NE(idat, std::string::npos);
  const size_t idatData = idat + kChunkHeaderSize;

  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
  };
  std::vector<Case> cases;
  cases.push_back({"signature only", std::vector<unsigned char>(good.begin(), good.begin() + kSignatureSize)});
  // 8 signature bytes, 8 of chunk header and 4 of the 13 data bytes: the width is there, the
  // height is not.
  cases.push_back({"cut inside IHDR", std::vector<unsigned char>(good.begin(), good.begin() + 20)});
  cases.push_back({"cut inside IDAT", std::vector<unsigned char>(good.begin(), good.begin() + idatData + 10)});
  // All the pixels are present here; a file without its end marker must still be refused.
  cases.push_back({"IEND missing", std::vector<unsigned char>(good.begin(), good.end() - 12)});
  std::vector<unsigned char> badCrc = good;
  badCrc[idatData + 3] ^= 0x55;  // data changed, CRC left as it was
  cases.push_back({"IDAT CRC mismatch", badCrc});
  std::vector<unsigned char> badDeflate = good;
  // An 0xFF at the start of a deflate block selects the reserved block type 3, which inflate
  // rejects.
  for (size_t i = 2; i < 8; ++i) badDeflate[idatData + i] = 0xFF;  // past the zlib header
  // With a stale CRC this would only repeat the mismatch case above.
  fixCrc(badDeflate, idat);
  cases.push_back({"corrupt deflate data, valid CRC", badDeflate});
  // The good file's IDAT and IEND follow the bad header, so the file is not refused merely for
  // ending early.
  std::vector<unsigned char> zeroWidth = headerOnlyPng(0, 5);
  zeroWidth.insert(zeroWidth.end(), good.begin() + idat, good.end());
  cases.push_back({"zero width", zeroWidth});
  std::vector<unsigned char> badColourType = good;
  // Offset 25 is 8 bytes of signature, 8 of chunk header, 4 + 4 of width and height and 1 of bit
  // depth.
  badColourType[25] = 5;  // no such colour type
  fixCrc(badColourType, kSignatureSize);
  cases.push_back({"unknown colour type", badColourType});

  for (const Case& c : cases) {
    std::string reason;
    VyxPixelImage* image = readBytes(c.bytes, reason);
    EXPECT_EQ(image, nullptr) << c.name;
    if (image) image->Release();
    EXPECT_EQ(reason, "truncated or corrupt PNG data") << c.name;
  }
}

TEST(PixelImagePngRead, HugeDimensionsAreRefusedFromTheHeaderAlone) {
  struct Case {
    const char* name;
    uint32_t width, height;
    const char* reason;
  };
  const Case kCases[] = {
      {"100000 x 100000", 100000, 100000, "image too large: 100000 x 100000 pixels (the limit is 268435456)"},
      {"exactly 2^31 bytes", 32768, 16384, "image too large: 32768 x 16384 pixels (the limit is 268435456)"},
      {"widest PNG row", 0x7FFFFFFF, 1, "image too large: 2147483647 x 1 pixels (the limit is 268435456)"},
      {"largest PNG both ways", 0x7FFFFFFF, 0x7FFFFFFF,
       "image too large: 2147483647 x 2147483647 pixels (the limit is 268435456)"},
  };
  for (const Case& c : kCases) {
    const auto start = std::chrono::steady_clock::now();
    std::string reason;
    // Nothing follows the header, so a reader that went on past the size would meet missing data
    // and report that instead of the expected text.
    VyxPixelImage* image = readBytes(headerOnlyPng(c.width, c.height), reason);
    const auto elapsed = std::chrono::steady_clock::now() - start;
    EXPECT_EQ(image, nullptr) << c.name;
    if (image) image->Release();
    EXPECT_EQ(reason, c.reason) << c.name;
    // Allocating (let alone touching) gigabytes would take far longer.
    EXPECT_LT(elapsed, std::chrono::milliseconds(50)) << c.name;
  }
}

TEST(PixelImageLimit, RefusesFromTwoToThe31BytesOfRgbaOn) {
  struct Case {
    const char* name;
    uint32_t width, height;
    bool refused;
  };
  // Sizes count at 4 bytes per pixel: 32768 x 16383 x 4 = 2147352576 is still under 2^31, while
  // 536870912 x 4 meets it exactly. In 32 bits the product of the largest sides would wrap to 1.
  const Case kCases[] = {
      {"one row short of 2^31 bytes", 32768, 16383, false},
      {"one pixel short", 536870911, 1, false},
      {"exactly 2^31 bytes", 536870912, 1, true},
      {"largest sides", 0xFFFFFFFFu, 0xFFFFFFFFu, true},  // the product must not wrap
      {"empty", 0, 0, false},
  };
  for (const Case& c : kCases) EXPECT_EQ(vyx_image::ExceedsImageLimit(c.width, c.height), c.refused) << c.name;
}

}  // namespace
