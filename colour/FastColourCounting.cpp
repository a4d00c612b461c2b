// The pixel loop the indexing run uses. Until a faster classifier exists it
// is the reference loop itself.
#include "ColourCounting.h"

namespace plm_colour {

int64_t countColoursFast(PLMReferenceColor* records, int recordCount, const unsigned char* bytes,
                         int64_t pixelCount, int bytesPerPixel) {
  return countColoursLiteral(records, recordCount, bytes, pixelCount, bytesPerPixel);
}

}  // namespace plm_colour
