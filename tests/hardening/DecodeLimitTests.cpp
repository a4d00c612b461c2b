// The decoders' limits at their edges: the pixel limit as the host sets it,
// the progressive scan limit, and compressed PNG text that is never inflated.
#include <chrono>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "TestSupport.h"
#include "VyxPixelImage.h"
#include "VyxString.h"

namespace {

using plm_hardening::Picture;

// The result of one decoding attempt, copied out of the image so that tests can compare it after
// the image is released. When decoding is refused, ok stays false, the size stays 0 x 0 and pixels
// stays empty; only reason is taken from the decoder.
struct Decoded {
  bool ok = false;
  std::string reason;
  int width = 0;
  int height = 0;
  std::vector<unsigned char> pixels;
};

// Copies size and pixels before Release, after which the image must not be touched. The reason is
// copied before the null check, so a refused input still reports why.
Decoded decode(const std::vector<unsigned char>& bytes) {
  Decoded result;
  VyxString reason;
  VyxPixelImage* image = VyxPixelImage::CreateFromMemory(bytes.data(), bytes.size(), &reason);
  result.reason = reason.ConvertToChar();
  if (!image) return result;
  result.ok = true;
  image->GetSize(result.width, result.height);
  const unsigned char* pixels = image->GetPixels();
  // Assumes rows follow each other without padding: 32 x 32 pixels at 24 bits give 3072 bytes. The
  // cast comes first so that the product is computed in size_t, not int.
  result.pixels.assign(pixels, pixels + size_t(result.width) * result.height * (image->GetBitsPerPixel() / 8));
  image->Release();
  return result;
}

// Goes through a temporary file because writePng takes a path. EXPECT_TRUE is needed here, since
// the ASSERT macros return without a value and do not compile in a function that returns one.
std::vector<unsigned char> pngOf(const Picture& picture) {
  plm_test::TempDir dir;
  const std::string path = dir.file("picture.png");
  EXPECT_TRUE(plm_hardening::writePng(path, picture, plm_hardening::PngLayout::kRgb8));
  return plm_hardening::readBytes(path);
}

// Leaves the process-wide limit as it found it.
class PixelLimitScope {
 public:
  // The initialiser list runs before the body, so _before holds the limit from before this object
  // changed it.
  explicit PixelLimitScope(unsigned long long pixels) : _before(VyxPixelImage::GetMaxPixels()) {
    VyxPixelImage::SetMaxPixels(pixels);
  }
  ~PixelLimitScope() { VyxPixelImage::SetMaxPixels(_before); }
  // A copy would put the old limit back a second time, whenever it happened to be destroyed.
  PixelLimitScope(const PixelLimitScope&) = delete;
  PixelLimitScope& operator=(const PixelLimitScope&) = delete;

 private:
  unsigned long long _before;
};

TEST(DecodeLimits, PixelLimitSetByTheHostHoldsForPngAndJpegAlike) {
  const Picture picture = plm_hardening::blocksPicture({255, 255, 255}, {255, 0, 0}, {0, 0, 255});  // 32 x 32
  const std::vector<unsigned char> png = pngOf(picture);
  const std::vector<unsigned char> jpeg = plm_hardening::encodeJpeg(picture, plm_hardening::JpegLayout::kRgb);
  struct Case {
    unsigned long long set;
    unsigned long long takesEffect;
    bool decodes;
  };
  // The picture has 32 * 32 = 1024 pixels, so 1023 refuses it by one and 1024 just admits it: the
  // limit is inclusive. Setting 0 selects the default, and a value beyond the largest is lowered
  // to it.
  const Case kCases[] = {
      {1023, 1023, false},
      {1024, 1024, true},
      {0, VyxPixelImage::kDefaultMaxPixels, true},
      {~0ull, VyxPixelImage::kLargestMaxPixels, true},
  };
  for (const Case& c : kCases) {
    // Declared inside the loop, so each case ends by restoring the limit; the check after the loop
    // depends on that.
    PixelLimitScope scope(c.set);
    EXPECT_EQ(VyxPixelImage::GetMaxPixels(), c.takesEffect) << c.set;
    for (const auto* bytes : {&png, &jpeg}) {
      const Decoded decoded = decode(*bytes);
      EXPECT_EQ(decoded.ok, c.decodes) << c.set;
      if (!c.decodes) {
        EXPECT_EQ(decoded.reason, "image too large: 32 x 32 pixels (the limit is 1023)");
      }
    }
  }
  EXPECT_EQ(VyxPixelImage::GetMaxPixels(), VyxPixelImage::kDefaultMaxPixels);
}

TEST(DecodeLimits, ProgressiveJpegIsReadUpToOneHundredScans) {
  const Decoded atLimit = decode(plm_hardening::progressiveWithScans(100));
  EXPECT_TRUE(atLimit.ok) << atLimit.reason;
  EXPECT_EQ(atLimit.width, 32);
  const Decoded beyond = decode(plm_hardening::progressiveWithScans(101));
  EXPECT_FALSE(beyond.ok);
  EXPECT_EQ(beyond.reason, "unsupported JPEG: more than 100 scans");
}

// Two hundred chunks inflating to 7.9 MB each would take several seconds
// to inflate; skipped, they cost their checksums.
TEST(DecodeLimits, CompressedTextChunksAreNotInflated) {
  const Picture picture = plm_hardening::blocksPicture({255, 255, 255}, {255, 0, 0}, {0, 0, 255});
  const std::vector<unsigned char> png = pngOf(picture);
  const Decoded plain = decode(png);
  ASSERT_TRUE(plain.ok);
  constexpr int kChunks = 200;
  constexpr size_t kInflated = 7900000;
  for (const char* type : {"zTXt", "iTXt"}) {
    // Built before the clock starts, so only decoding is timed. Inflating everything would produce
    // 200 * 7900000 bytes, about 1.58 GB.
    const std::vector<unsigned char> bombed = plm_hardening::withTextBombs(png, type, kChunks, kInflated);
    ASSERT_LT(bombed.size(), size_t(kChunks) * 10000) << type;  // a small file
    const auto start = std::chrono::steady_clock::now();
    const Decoded decoded = decode(bombed);
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1)) << type;
    EXPECT_TRUE(decoded.ok) << type << ": " << decoded.reason;
    EXPECT_EQ(decoded.pixels, plain.pixels) << type;
  }
}

// What a command plans its memory with: the header's claim, read without
// decoding, and 0 for whatever has no header to read.
TEST(DecodeLimits, ClaimedPixelsComeFromTheHeaderAlone) {
  plm_test::TempDir dir;
  const Picture picture = plm_hardening::blocksPicture({255, 255, 255}, {255, 0, 0}, {0, 0, 255});
  const std::vector<unsigned char> jpeg = plm_hardening::encodeJpeg(picture, plm_hardening::JpegLayout::kRgb);
  struct Case {
    const char* name;
    std::vector<unsigned char> bytes;
    unsigned long long pixels;
  };
  // Claims are reported even above the pixel limit. 60000 * 60000 is 3600000000, too large for a
  // 32-bit int, hence the ull operands. Orientation 6 swaps the sides but leaves the count at
  // 1024.
  const Case kCases[] = {
      {"photo.png", pngOf(picture), 1024},
      {"photo.jpg", plm_hardening::withExifOrientation(jpeg, 6, true), 1024},
      {"bomb.png", plm_hardening::hugeClaimPng(23170), 23170ull * 23170},
      {"bomb.jpg", plm_hardening::hugeClaimJpeg(60000), 60000ull * 60000},
      {"cut.jpg", std::vector<unsigned char>(jpeg.begin(), jpeg.begin() + 20), 0},
      {"notes.png", {'t', 'e', 'x', 't'}, 0},
  };
  for (const Case& c : kCases) {
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(plm_hardening::writeBytes(path, c.bytes)) << c.name;
    EXPECT_EQ(VyxPixelImage::ClaimedPixelsOfFile(VyxString(path.c_str())), c.pixels) << c.name;
  }
  // A missing file, a folder and a device all give 0 rather than an error. /dev/zero never ends,
  // so reading it to the end would hang.
  for (const std::string& path : {dir.file("missing.png"), dir.path(), std::string("/dev/zero")})
    EXPECT_EQ(VyxPixelImage::ClaimedPixelsOfFile(VyxString(path.c_str())), 0u) << path;
}

}  // namespace
