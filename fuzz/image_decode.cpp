// Decodes arbitrary bytes as an image, from memory and from a file, and checks
// that both readers agree and that what they hand out is what they promise:
// 24 or 32 bits per pixel, a size within the pixel limit whose pixel data
// stay below 2^31 bytes, and width x height pixels that can all be read.
// The strip reader must agree with them too (same pixels for an upright
// picture, the same failure or success), and counting the strips as they
// come must give the whole-image indexing run's table.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include <cstring>
#include <vector>
#include "FuzzSupport.h"

#include "PLMImageIndexing.h"
#include "PLMStripColorIndexing.h"
#include "VyxPixelImage.h"
#include "VyxPixelStrips.h"
#include "VyxString.h"

namespace {

constexpr int64_t kPixelDataLimit = int64_t{1} << 31;
// Images the decoders accept may still be large: a few hundred bytes of JPEG
// can claim half a billion pixels and take seconds to decode. The pixel
// limit is set low instead, as a host may set it: claims above it are
// refused from the header, bombs below it are decoded and explored.
constexpr unsigned long long kFuzzPixelLimit = 1ull << 22;
constexpr int kBitsRGB = 24;
constexpr int kBitsRGBA = 32;

struct ImageShape {
  bool decoded = false;
  int bitsPerPixel = 0;
  int width = 0;
  int height = 0;
  int64_t byteCount = 0;
};

// Reads every pixel byte (an overread shows under ASan) and returns a digest.
uint64_t digestPixels(const unsigned char* pixels, int64_t byteCount) {
  uint64_t digest = 1469598103934665603ull;
  for (int64_t i = 0; i < byteCount; ++i) digest = (digest ^ pixels[i]) * 1099511628211ull;
  return digest;
}

ImageShape inspect(VyxPixelImage* image, uint64_t& digest) {
  ImageShape shape;
  if (!image) return shape;
  shape.decoded = true;
  shape.bitsPerPixel = image->GetBitsPerPixel();
  PLM_FUZZ_CHECK(shape.bitsPerPixel == kBitsRGB || shape.bitsPerPixel == kBitsRGBA);
  image->GetSize(shape.width, shape.height);
  PLM_FUZZ_CHECK(shape.width > 0 && shape.height > 0);
  shape.byteCount = int64_t{shape.width} * shape.height * (shape.bitsPerPixel / 8);
  PLM_FUZZ_CHECK(int64_t{shape.width} * shape.height * 4 < kPixelDataLimit);
  PLM_FUZZ_CHECK(static_cast<unsigned long long>(shape.width) * shape.height <= VyxPixelImage::GetMaxPixels());
  const unsigned char* pixels = image->GetPixels();
  PLM_FUZZ_CHECK(pixels != nullptr);
  digest = digestPixels(pixels, shape.byteCount);
  return shape;
}

// One scratch file per fuzzing process, removed at exit.
const std::string& scratchPath() {
  static const std::string path = [] {
    const char* base = std::getenv("TMPDIR");
    std::string name =
        std::string(base && *base ? base : "/tmp") + "/plm-fuzz-image-" + std::to_string(static_cast<long>(getpid()));
    return name;
  }();
  static const bool registered = [] {
    std::atexit([] { std::remove(scratchPath().c_str()); });
    return true;
  }();
  (void)registered;
  return path;
}

bool writeScratch(const uint8_t* data, size_t size) {
  FILE* file = std::fopen(scratchPath().c_str(), "wb");
  if (!file) return false;
  const bool written = std::fwrite(data, 1, size, file) == size;
  return std::fclose(file) == 0 && written;
}

// Gathers the strips and counts each as it comes, as the command does.
class CountingCollector : public VyxPixelStripSink {
 public:
  int Begin(int w, int h, int bytes, int shownAs) override {
    width = w, height = h, bytesPerPixel = bytes, orientation = shownAs;
    run.reset(new PLMStripColorIndexing(indexer, w, h, bytes));
    return kStripRows;
  }
  unsigned char* StripBuffer(int, int rowCount) override {
    strip.assign(size_t(rowCount) * size_t(width) * size_t(bytesPerPixel), 0);
    return strip.data();
  }
  bool StripReady(int, int rowCount) override {
    PLM_FUZZ_CHECK(run->addPixels(strip.data(), static_cast<long long>(rowCount) * width) == 0);
    pixels.insert(pixels.end(), strip.begin(), strip.end());
    return true;
  }

  static constexpr int kStripRows = 5;  // cuts libjpeg's row groups
  int width = 0, height = 0, bytesPerPixel = 0, orientation = 0;
  PLMImageIndexing indexer;
  std::unique_ptr<PLMStripColorIndexing> run;
  std::vector<unsigned char> strip;
  std::vector<unsigned char> pixels;
};

bool sameTable(const PLMImageIndexing& a, const PLMImageIndexing& b) {
  if (a._NbCol != b._NbCol || a._NbPixels != b._NbPixels || a._NbProcessedPixels != b._NbProcessedPixels) return false;
  for (int i = 0; i < a._NbCol; ++i) {
    if (a._TabCol[i].Count != b._TabCol[i].Count || !(a._TabCol[i].Name == b._TabCol[i].Name)) return false;
  }
  return true;
}

void checkStrips(const uint8_t* data, size_t size, const ImageShape& whole, uint64_t wholeDigest) {
  CountingCollector collector;
  const bool read = VyxReadImageStripsFromMemory(data, size, collector, nullptr);
  PLM_FUZZ_CHECK(read == whole.decoded);
  if (!read) return;
  PLM_FUZZ_CHECK(collector.run->finish() == 0);
  // The stored pixels, counted whole by the library, give the same table.
  VyxPixelImage stored(0, 0, VyxPixelImageFormatRGB);
  stored.Modify(collector.width, collector.height,
                collector.bytesPerPixel == 4 ? VyxPixelImageFormatRGBA : VyxPixelImageFormatRGB,
                collector.pixels.data(), VyxDeallocatePixelsNever);
  PLMImageIndexing indexer;
  PLM_FUZZ_CHECK(indexer.runColorIndexing(&stored) == 0);
  PLM_FUZZ_CHECK(sameTable(indexer, collector.indexer));
  if (collector.orientation == 1) {
    PLM_FUZZ_CHECK(collector.width == whole.width && collector.height == whole.height);
    PLM_FUZZ_CHECK(digestPixels(collector.pixels.data(), int64_t(collector.pixels.size())) == wholeDigest);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool limited = [] {
    VyxPixelImage::SetMaxPixels(kFuzzPixelLimit);
    return true;
  }();
  (void)limited;
  VyxString reason;
  VyxPixelImagePtr fromMemory(VyxPixelImage::CreateFromMemory(data, size, &reason));
  uint64_t memoryDigest = 0;
  const ImageShape memoryShape = inspect(fromMemory.get(), memoryDigest);
  if (!fromMemory) PLM_FUZZ_CHECK(reason.GetLength() > 0);
  fromMemory.reset();

  if (!writeScratch(data, size)) return 0;
  VyxPixelImagePtr fromFile(VyxPixelImage::CreateFromFile(VyxString(scratchPath().c_str()), VyxReadOnly, 0));
  uint64_t fileDigest = 0;
  const ImageShape fileShape = inspect(fromFile.get(), fileDigest);
  fromFile.reset();

  PLM_FUZZ_CHECK(memoryShape.decoded == fileShape.decoded);
  PLM_FUZZ_CHECK(memoryShape.bitsPerPixel == fileShape.bitsPerPixel);
  PLM_FUZZ_CHECK(memoryShape.width == fileShape.width && memoryShape.height == fileShape.height);
  PLM_FUZZ_CHECK(memoryDigest == fileDigest);
  checkStrips(data, size, memoryShape, memoryDigest);
  return 0;
}
