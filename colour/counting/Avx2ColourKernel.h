// The AVX2 counting loop, eight pixels per step; compiled in x86-64 builds
// only (VYX_AVX2_KERNELS) and called only when vyx_cpu::hasAvx2(). It takes
// pixels of 3 or 4 bytes; CountingKernel.cpp sends others to the portable
// loop. Same contracts as the functions of CountingKernel.h.
#ifndef PLM_COLOUR_COUNTING_AVX2_COLOUR_KERNEL_H
#define PLM_COLOUR_COUNTING_AVX2_COLOUR_KERNEL_H

#include <cstdint>

#include "counting/CountingKernel.h"
#include "counting/FastColourTables.h"

namespace plm_colour {

void countPixelsAvx2(const FastColourTables& tables, const unsigned char* bytes, int64_t first, int64_t end,
                     int64_t pixelCount, int bytesPerPixel, uint32_t background, ColourRun& run, ColourCounts& counts);
void classifyPixelsAvx2(const FastColourTables& tables, const unsigned char* bytes, int64_t count, int bytesPerPixel,
                        uint32_t* masks);
void huesOfPixelsAvx2(const unsigned char* bytes, int64_t count, int bytesPerPixel, float* hues);

}  // namespace plm_colour

#endif
