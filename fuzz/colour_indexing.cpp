// Indexes arbitrary in-memory images: any size and depth that an image may
// claim (the first bytes choose them), pixels from the fuzz bytes, and
// optionally damaged colour boxes (NaN, infinities, negative widths).
//
// Checked: an image is indexed exactly when it has at least 24 bits per pixel,
// no negative size and pixel bytes for all its pixels, else refused with
// nothing changed; the fast pixel loop agrees with the literal one; a run
// moves counts between records but keeps their total; the table ends sorted.
#include <climits>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "FuzzSupport.h"
#include "PLMImageIndexing.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPixelImage.h"
#include "counting/FastColourCounting.h"
#include "counting/LiteralColourCounting.h"

namespace {

// Sides up to 64 keep small images within kMaxPixelBytes even at 64 bits: 64 x 64 x 8 bytes is
// exactly 32768.
constexpr int kMaxSmallSide = 64;
constexpr int64_t kMaxPixelBytes = int64_t{1} << 15;
// Pixel data of this many bytes or more must be refused; one byte less may still be indexed.
constexpr int64_t kPixelDataLimit = int64_t{1} << 31;
constexpr int kMinimumIndexedBits = 24;

// Sizes around the integer limits: 46341 is the smallest side whose square exceeds INT_MAX, and
// 65536 squared is 2^32.
const int kSpecialSides[] = {0, 1, 2, -1, 65535, 65536, 100000, 46341, INT_MAX, INT_MIN};
// Depths on both sides of the 24-bit minimum, with some that are no whole number of bytes: 25 and
// 31 both count as 3 bytes per pixel, by bits / 8.
const int kClaimedBits[] = {24, 32, 8, 16, 0, -24, 25, 31, 40, 48, 64, 7, 23, 1000000, INT_MIN};
const float kSpecialBoxValues[] = {std::numeric_limits<float>::quiet_NaN(),
                                   std::numeric_limits<float>::infinity(),
                                   -std::numeric_limits<float>::infinity(),
                                   0.0f,
                                   -0.0f,
                                   1.0f,
                                   0.5f,
                                   1e-7f,
                                   -1.0f,
                                   2.0f,
                                   0.999f,
                                   1.0000001f};

// An image as a host might hand one over: whatever depth and size it claims,
// with exactly the pixel bytes that claim needs (or none when too large).
class ClaimedImage : public VyxPixelImage {
 public:
  // The base stays an empty 0 x 0 image; the overrides below answer with the claimed values, which
  // need not agree with the bytes held.
  ClaimedImage(int bits, int width, int height, std::vector<unsigned char> bytes)
      : VyxPixelImage(0, 0, VyxPixelImageFormatRGB),
        _bits(bits),
        _width(width),
        _height(height),
        _bytes(std::move(bytes)) {}
  int GetBitsPerPixel() const override { return _bits; }
  void GetSize(int& width, int& height) const override {
    width = _width;
    height = _height;
  }
  // Null tells that no pixel bytes exist, which the entry point accepts only for an image of zero
  // pixels.
  unsigned char* GetPixels() override { return _bytes.empty() ? nullptr : _bytes.data(); }

 private:
  int _bits;
  int _width;
  int _height;
  std::vector<unsigned char> _bytes;
};

// The top bit of one byte chooses between the special sides and the small ones: 0x80 is 128, 128 %
// 10 is 8, so INT_MAX; 0x05 gives 5.
int pickSide(plm_fuzz::FuzzInput& input) {
  const uint8_t selector = input.byte();
  if (selector & 0x80) return kSpecialSides[selector % (sizeof kSpecialSides / sizeof kSpecialSides[0])];
  return selector % (kMaxSmallSide + 1);
}

// Bytes that width x height pixels of `bits` need (at most kPixelDataLimit,
// which stands for every larger amount), or -1 when not meaningful.
int64_t pixelBytes(int bits, int width, int height) {
  if (bits < 8 || width < 0 || height < 0) return -1;
  // Widened before multiplying, so even INT_MAX x INT_MAX, just under 2^62, fits.
  const int64_t pixelCount = int64_t{width} * height;
  // Must come before the multiplication by the depth: 2^62 pixels of 125000 bytes would overflow
  // int64_t.
  if (pixelCount >= kPixelDataLimit) return kPixelDataLimit;
  const int64_t bytes = pixelCount * (bits / 8);
  return bytes < kPixelDataLimit ? bytes : kPixelDataLimit;
}

// Overwrites up to four box fields, possibly the same one twice. An exhausted input reads as zero
// damages.
void damageBoxes(plm_fuzz::FuzzInput& input, PLMReferenceColor* records, int recordCount) {
  const int damages = input.byte() % 5;
  for (int i = 0; i < damages && recordCount > 0; ++i) {
    PLMReferenceColor& record = records[input.byte() % recordCount];
    // One byte serves twice: its top bit chooses raw float bits or a table value, and its
    // remainder by 6 the field. 0x80 writes a raw float into V, since 128 % 6 is 2.
    const uint8_t selector = input.byte();
    const float value = (selector & 0x80) ? input.rawFloat() : input.pick(kSpecialBoxValues);
    float* fields[] = {&record.H, &record.S, &record.V, &record.dH, &record.dS, &record.dV};
    *fields[selector % 6] = value;
  }
}

int64_t totalCount(const PLMReferenceColor* records, int recordCount) {
  int64_t total = 0;
  for (int i = 0; i < recordCount; ++i) total += records[i].Count;
  return total;
}

std::vector<PLMReferenceColor> copyTable(const PLMImageIndexing& indexer) {
  std::vector<PLMReferenceColor> copy(indexer._NbCol);
  for (int i = 0; i < indexer._NbCol; ++i) copy[i] = indexer._TabCol[i];
  return copy;
}

}  // namespace

// The order of reads fixes what a corpus file means: mode, image, then damage. An empty input
// reads as zeros and gives a claimed 0 x 0 image of 24 bits, which must be indexed with nothing
// classified.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plm_fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.byte();
  const bool hostImage = mode & 1;
  const bool damaged = mode & 2;
  const bool twice = mode & 4;

  int bits;
  int width;
  int height;
  VyxPixelImage* image;
  ClaimedImage* claimed = nullptr;
  if (hostImage) {
    const VyxPixelImageFormat format = static_cast<VyxPixelImageFormat>(1 + input.byte() % 3);
    width = input.byte() % (kMaxSmallSide + 1);
    height = input.byte() % (kMaxSmallSide + 1);
    image = new VyxPixelImage(width, height, format);
    bits = image->GetBitsPerPixel();
    const int64_t count = pixelBytes(bits, width, height);
    if (count > 0) input.fill(image->GetPixels(), static_cast<size_t>(count));
  } else {
    bits = input.pick(kClaimedBits);
    width = pickSide(input);
    height = pickSide(input);
    const int64_t count = pixelBytes(bits, width, height);
    std::vector<unsigned char> bytes;
    // A claim above the cap keeps no bytes, so GetPixels returns null and a refusal is expected:
    // 100000 x 1 at 24 bits would need 300000 bytes.
    if (count > 0 && count <= kMaxPixelBytes) {
      bytes.resize(static_cast<size_t>(count));
      input.fill(bytes.data(), bytes.size());
    }
    claimed = new ClaimedImage(bits, width, height, std::move(bytes));
    image = claimed;
  }

  PLMImageIndexing indexer;
  // Damage comes before any copy of the table, so both pixel loops and the indexer work with the
  // same boxes.
  if (damaged) damageBoxes(input, indexer._TabCol, indexer._NbCol);

  // A result of -1 passes the limit test below, but the tests on depth and sign refuse those
  // images.
  const int64_t byteCount = pixelBytes(bits, width, height);
  const int64_t pixelCount = (width >= 0 && height >= 0) ? int64_t{width} * height : 0;
  const bool hasBytes = pixelCount == 0 || image->GetPixels() != nullptr;
  const bool indexable =
      bits >= kMinimumIndexedBits && width >= 0 && height >= 0 && byteCount < kPixelDataLimit && hasBytes;

  int64_t expectedClassified = 0;
  if (indexable) {
    // Each loop adds into the records it is given, so each gets its own copy and the indexer's
    // table stays untouched.
    std::vector<PLMReferenceColor> literal = copyTable(indexer);
    std::vector<PLMReferenceColor> fast = copyTable(indexer);
    expectedClassified =
        plm_colour::countColoursLiteral(literal.data(), indexer._NbCol, image->GetPixels(), pixelCount, bits / 8);
    const int64_t fastClassified =
        plm_colour::countColoursFast(fast.data(), indexer._NbCol, image->GetPixels(), pixelCount, bits / 8);
    PLM_FUZZ_CHECK(fastClassified == expectedClassified);
    for (int i = 0; i < indexer._NbCol; ++i) PLM_FUZZ_CHECK(fast[i].Count == literal[i].Count);
    // Pixel 0 is the background and is not classified, so five pixels give at most four.
    PLM_FUZZ_CHECK(expectedClassified <= (pixelCount > 0 ? pixelCount - 1 : 0));
  }

  const std::vector<PLMReferenceColor> before = copyTable(indexer);
  const int64_t totalBefore = totalCount(indexer._TabCol, indexer._NbCol);
  const int runs = twice ? 2 : 1;
  // Nothing is reset between runs. The second starts from the counts and record order that the
  // first left.
  for (int run = 0; run < runs; ++run) {
    const int64_t totalBeforeRun = totalCount(indexer._TabCol, indexer._NbCol);
    const int result = indexer.runColorIndexing(image);
    PLM_FUZZ_CHECK(result == (indexable ? 0 : PLM_E_FAIL));
    // This number is per run, not accumulated, and must not depend on the record order, which the
    // first run may have changed.
    PLM_FUZZ_CHECK(indexer._NbProcessedPixels == (indexable ? expectedClassified : 0));
    // Larger products, such as 46341 x 46341, do not fit the int member and are not compared.
    if (pixelCount <= INT_MAX) PLM_FUZZ_CHECK(indexer._NbPixels == static_cast<int>(pixelCount));
    if (!indexable) {
      PLM_FUZZ_CHECK(totalCount(indexer._TabCol, indexer._NbCol) == totalBefore);
      // Compared index by index, so a refused run may not reorder the table either.
      for (int i = 0; i < indexer._NbCol; ++i) {
        PLM_FUZZ_CHECK(indexer._TabCol[i].Name == before[i].Name);
        PLM_FUZZ_CHECK(indexer._TabCol[i].Count == before[i].Count);
      }
      continue;
    }
    // Counts move between records of one name but none is lost or made.
    int64_t runTotal = 0;
    {
      std::vector<PLMReferenceColor> literal = copyTable(indexer);
      // The copy carries counts of earlier runs; zeroing them leaves in runTotal only what one
      // pass over the image adds.
      for (auto& record : literal) record.Count = 0;
      plm_colour::countColoursLiteral(literal.data(), indexer._NbCol, image->GetPixels(), pixelCount, bits / 8);
      runTotal = totalCount(literal.data(), indexer._NbCol);
    }
    PLM_FUZZ_CHECK(totalCount(indexer._TabCol, indexer._NbCol) == totalBeforeRun + runTotal);
    for (int i = 1; i < indexer._NbCol; ++i) PLM_FUZZ_CHECK(indexer._TabCol[i - 1].Count >= indexer._TabCol[i].Count);
  }

  VyxListValVyxUnicodeString names;
  VyxListValVyxUnicodeString percentages;
  indexer.getMainColors(names, percentages);
  PLM_FUZZ_CHECK(names.Size() >= percentages.Size());
  int count = 0;
  int processed = 0;
  int pixels = 0;
  indexer.getStatForColor(VyxUnicodeString("red"), count, processed, pixels);
  PLM_FUZZ_CHECK(count >= 0 && processed == indexer._NbProcessedPixels && pixels == indexer._NbPixels);
  // No result is checked: the call only has to get through whatever boxes damageBoxes left.
  indexer.computeColorIntersection(0);

  // Deleting through the derived pointer runs ClaimedImage's own destructor, which frees _bytes.
  if (claimed) {
    delete claimed;
  } else {
    delete image;
  }
  return 0;
}
