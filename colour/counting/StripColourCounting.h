// The pixel loop of an indexing run whose image arrives in strips of rows
// (decoded while the previous strip is counted), with the counts that
// countColoursFast gives on the whole image, bit for bit.
//
// The background is the image's first pixel: it comes first in the first
// strip and is skipped there, as the whole-image loop skips pixel 0. The
// records' boxes are read once, at construction; they must not change until
// finish.
#ifndef PLM_COLOUR_COUNTING_STRIP_COLOUR_COUNTING_H
#define PLM_COLOUR_COUNTING_STRIP_COLOUR_COUNTING_H

#include <cstdint>
#include <memory>
#include <vector>

#include "PLMReferenceColor.h"
#include "counting/CountingKernel.h"
#include "counting/FastColourTables.h"

namespace plm_colour {

class StripColourCounter {
 public:
  // For an image of `pixelCount` pixels of `bytesPerPixel` (>= 3) bytes.
  StripColourCounter(PLMReferenceColor* records, int recordCount, int64_t pixelCount, int bytesPerPixel,
                     CountingKernel kernel);
  StripColourCounter(const StripColourCounter&) = delete;
  StripColourCounter& operator=(const StripColourCounter&) = delete;

  // The next `count` pixels of the image.
  void add(const unsigned char* bytes, int64_t count);
  // Adds the counts into the records; the number of classified pixels.
  int64_t finish();

 private:
  void addThroughTables(const unsigned char* bytes, int64_t first, int64_t count);

  PLMReferenceColor* _records;
  int _recordCount;
  int _bytesPerPixel;
  CountingKernel _kernel;
  int64_t _delivered = 0;
  unsigned char _background[4] = {};
  std::shared_ptr<const FastColourTables> _tables;  // null: every record through the reference loop
  ColourCounts _counts;
  ColourRun _run;
  std::vector<int> _outside;  // records the tables do not hold
  std::vector<PLMReferenceColor> _outsideCopies;
  int64_t _literalClassified = 0;
};

}  // namespace plm_colour

#endif
