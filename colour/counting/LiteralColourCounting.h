// The reference pixel loop of an indexing run.
//
// countColoursLiteral classifies pixels 1 .. pixelCount-1 of `bytes` (pixel 0 is the
// background; pixels equal to it in red, green and blue are skipped). Each
// pixel has `bytesPerPixel` (>= 3) bytes of which only the first three (red,
// green, blue) are read. A classified pixel is converted with the host's
// VyxConvertFloatRGBToFloatHSV and adds 1 to records[i].Count for every
// record i in [0, recordCount) whose box holds it (checkColorHSVDistance).
// Counts are added in 64 bits and stored back saturated at INT32_MAX rather
// than overflowing. The result is the number of classified (non-background)
// pixels; a pixelCount of 1 or less reads nothing beyond pixel 0 (nothing at
// all for 0).
//
// It is the plain loop, record by record: the reference that
// countColoursFast (FastColourCounting.h) must match, bit for bit, for every
// input.
#ifndef PLM_COLOUR_COUNTING_LITERAL_COLOUR_COUNTING_H
#define PLM_COLOUR_COUNTING_LITERAL_COLOUR_COUNTING_H

#include <cstdint>

#include "PLMReferenceColor.h"

namespace plm_colour {

int64_t countColoursLiteral(PLMReferenceColor* records, int recordCount, const unsigned char* bytes, int64_t pixelCount,
                            int bytesPerPixel);

// The same loop over pixels [first, end) of `bytes`, skipping those equal to
// `background` (the first pixel of an image that arrives in parts).
int64_t countColoursLiteralAgainst(PLMReferenceColor* records, int recordCount, const unsigned char* bytes,
                                   int64_t first, int64_t end, int bytesPerPixel, const unsigned char* background);

}  // namespace plm_colour

#endif
