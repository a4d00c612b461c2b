// The pixel loop the indexing run uses: the records' boxes are turned into
// lookup tables (FastColourTables) and the pixels counted through them by a
// kernel (CountingKernel).
#ifndef PLM_COLOUR_COUNTING_FAST_COLOUR_COUNTING_H
#define PLM_COLOUR_COUNTING_FAST_COLOUR_COUNTING_H

#include <cstdint>

#include "PLMReferenceColor.h"
#include "counting/CountingKernel.h"

namespace plm_colour {

// Same contract as countColoursLiteral (LiteralColourCounting.h), and the
// same counts, bit for bit, for every input.
int64_t countColoursFast(PLMReferenceColor* records, int recordCount, const unsigned char* bytes, int64_t pixelCount,
                         int bytesPerPixel);

// countColoursFast without its small-image shortcut and with a chosen
// kernel, so that tests can hold each kernel to the reference loop. A kernel
// the processor cannot run falls back to the portable one.
int64_t countColoursThroughTables(PLMReferenceColor* records, int recordCount, const unsigned char* bytes,
                                  int64_t pixelCount, int bytesPerPixel, CountingKernel kernel);

}  // namespace plm_colour

#endif
