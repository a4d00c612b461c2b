// The pixel loops that count through FastColourTables: a portable one
// (PortableColourKernel) and, in x86-64 builds, an AVX2 one
// (Avx2ColourKernel), chosen at run time when the processor has AVX2. Both
// give the same counts as the reference loop for the records the tables hold.
//
// Pixels are packed as red | green << 8 | blue << 16, so one integer
// comparison tells a pixel from the background or from its predecessor.
// Runs of one colour (flat product shots, uniform backgrounds) are counted
// once per run rather than once per pixel.
#ifndef PLM_COLOUR_COUNTING_COUNTING_KERNEL_H
#define PLM_COLOUR_COUNTING_COUNTING_KERNEL_H

#include <cstdint>

#include "counting/FastColourTables.h"

namespace plm_colour {

enum class CountingKernel { Portable, Avx2 };

// Whether this build and this processor run the AVX2 kernel.
bool avx2KernelAvailable();
// The fastest kernel this processor runs.
CountingKernel preferredKernel();

struct ColourCounts {
  int64_t perRecord[kMaxTableRecords] = {};
  int64_t classified = 0;
};

// A packed colour no pixel has (packed colours stay below 2^24).
constexpr uint32_t kNoColour = 0xFFFFFFFFu;

inline uint32_t packedColourAt(const unsigned char* pixel) {
  return uint32_t{pixel[0]} | uint32_t{pixel[1]} << 8 | uint32_t{pixel[2]} << 16;
}

// The colour of the latest pixels and how many in a row still await
// counting under its mask.
struct ColourRun {
  uint32_t colour = kNoColour;
  uint32_t mask = 0;
  int64_t length = 0;

  void flushInto(ColourCounts& counts) {
    for (uint32_t bits = mask; bits != 0; bits &= bits - 1) counts.perRecord[__builtin_ctz(bits)] += length;
    length = 0;
  }
};

// Counts pixels [first, end) of an image of pixelCount pixels against the
// tables with `kernel` (the portable one when the processor cannot run it),
// skipping pixels whose packed colour is `background`. The run is carried
// across calls and must be flushed by the caller at the end.
void countPixels(const FastColourTables& tables, const unsigned char* bytes, int64_t first, int64_t end,
                 int64_t pixelCount, int bytesPerPixel, uint32_t background, CountingKernel kernel, ColourRun& run,
                 ColourCounts& counts);

// For tests: the mask of each of pixels [0, count), background or not, as
// `kernel` computes it; and the hue it computes for each pixel (the host's
// for the portable kernel, and for pixels too close to the end for a vector
// load).
void classifyPixels(const FastColourTables& tables, const unsigned char* bytes, int64_t count, int bytesPerPixel,
                    CountingKernel kernel, uint32_t* masks);
void huesOfPixels(const unsigned char* bytes, int64_t count, int bytesPerPixel, CountingKernel kernel, float* hues);

}  // namespace plm_colour

#endif
