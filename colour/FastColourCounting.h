// countColoursFast without its small-image shortcut and with a chosen
// kernel, so that tests can hold each kernel to the reference loop.
#ifndef PLM_COLOUR_FAST_COLOUR_COUNTING_H
#define PLM_COLOUR_FAST_COLOUR_COUNTING_H

#include <cstdint>

#include "FastColourKernel.h"
#include "PLMReferenceColor.h"

namespace plm_colour {

// Same contract as countColoursFast (ColourCounting.h). A kernel the
// processor cannot run falls back to the portable one.
int64_t countColoursThroughTables(PLMReferenceColor* records, int recordCount, const unsigned char* bytes,
                                  int64_t pixelCount, int bytesPerPixel, CountingKernel kernel);

}  // namespace plm_colour

#endif
