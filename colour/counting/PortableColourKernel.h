// The counting loop for every processor: one pixel at a time, with a small
// cache of recent colours. Same contract as countPixels (CountingKernel.h).
#ifndef PLM_COLOUR_COUNTING_PORTABLE_COLOUR_KERNEL_H
#define PLM_COLOUR_COUNTING_PORTABLE_COLOUR_KERNEL_H

#include <cstdint>

#include "counting/CountingKernel.h"
#include "counting/FastColourTables.h"

namespace plm_colour {

void countPixelsPortable(const FastColourTables& tables, const unsigned char* bytes, int64_t first, int64_t end,
                         int bytesPerPixel, uint32_t background, ColourRun& run, ColourCounts& counts);

// The record mask of each of pixels [0, count), through the host conversion.
void classifyPixelsPortable(const FastColourTables& tables, const unsigned char* bytes, int64_t count,
                            int bytesPerPixel, uint32_t* masks);
// The host conversion's hue of each of pixels [0, count).
void huesOfPixelsPortable(const unsigned char* bytes, int64_t count, int bytesPerPixel, float* hues);

}  // namespace plm_colour

#endif
