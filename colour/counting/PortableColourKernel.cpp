// The counting loop for processors without AVX2 (and for the last pixels of
// the AVX2 loop): one pixel at a time, with a small direct-mapped cache of
// recent colours so that a colour met again costs a lookup instead of a
// conversion.
#include "counting/PortableColourKernel.h"

#include <memory>

#include "VyxConvertFloatRGBToFloatHSV.h"

namespace plm_colour {

namespace {

constexpr int kCacheBits = 12;
constexpr int kCacheSlots = 1 << kCacheBits;
// Fibonacci hashing: the top bits of the product spread nearby colours apart.
constexpr uint32_t kHashMultiplier = 0x9E3779B1u;
constexpr int kHashShift = 32 - kCacheBits;

struct CachedColour {
  uint32_t colour;
  uint32_t mask;
};

int cacheSlotOf(uint32_t colour) { return static_cast<int>((colour * kHashMultiplier) >> kHashShift); }

}  // namespace

void countPixelsPortable(const FastColourTables& tables, const unsigned char* bytes, int64_t first, int64_t end,
                         int bytesPerPixel, uint32_t background, ColourRun& run, ColourCounts& counts) {
  if (first >= end) return;
  std::unique_ptr<CachedColour[]> cache(new CachedColour[kCacheSlots]);
  for (int slot = 0; slot < kCacheSlots; ++slot) cache[slot] = CachedColour{kNoColour, 0};
  for (int64_t i = first; i < end; ++i) {
    const unsigned char* pixel = bytes + i * bytesPerPixel;
    const uint32_t colour = packedColourAt(pixel);
    if (colour == background) continue;
    ++counts.classified;
    if (colour == run.colour) {
      ++run.length;
      continue;
    }
    run.flushInto(counts);
    CachedColour& cached = cache[cacheSlotOf(colour)];
    if (cached.colour != colour) cached = CachedColour{colour, tables.maskOfColour(pixel[0], pixel[1], pixel[2])};
    run.colour = colour;
    run.mask = cached.mask;
    run.length = 1;
  }
}

void classifyPixelsPortable(const FastColourTables& tables, const unsigned char* bytes, int64_t count,
                            int bytesPerPixel, uint32_t* masks) {
  for (int64_t i = 0; i < count; ++i) {
    const unsigned char* pixel = bytes + i * bytesPerPixel;
    masks[i] = tables.maskOfColour(pixel[0], pixel[1], pixel[2]);
  }
}

void huesOfPixelsPortable(const unsigned char* bytes, int64_t count, int bytesPerPixel, float* hues) {
  for (int64_t i = 0; i < count; ++i) {
    const unsigned char* pixel = bytes + i * bytesPerPixel;
    float s = 0.0f;
    float v = 0.0f;
    VyxConvertFloatRGBToFloatHSV(valueOfLargestByte(pixel[0]), valueOfLargestByte(pixel[1]),
                                 valueOfLargestByte(pixel[2]), &hues[i], &s, &v);
  }
}

}  // namespace plm_colour
