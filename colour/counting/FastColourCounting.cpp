// The tables are those of the records' boxes at each call: callers edit boxes
// between runs (getColorArray, threshold learning), and a thread keeps one
// set only while the boxes it came from stay the same.
#include "counting/FastColourCounting.h"

#include <algorithm>
#include <climits>
#include <memory>
#include <vector>

#include "counting/FastColourTables.h"
#include "counting/LiteralColourCounting.h"

namespace plm_colour {

namespace {

// Deriving the tables costs about what the reference loop spends on this
// many pixels; smaller images go through the reference loop.
constexpr int64_t kMinimumPixelsForTables = 512;
constexpr int kMinimumBytesPerPixel = 3;
// The vector kernel's counters are 32 bits wide; passes of this many pixels
// keep them from overflowing.
constexpr int64_t kPixelsPerPass = int64_t{1} << 28;

// The reference loop stops a count at the int limit; so does this sum.
void addSaturated(int& count, int64_t amount) {
  count = static_cast<int>(std::min<int64_t>(int64_t{count} + amount, INT_MAX));
}

void countThroughTables(const FastColourTables& tables, const unsigned char* bytes, int64_t pixelCount,
                        int bytesPerPixel, CountingKernel kernel, ColourCounts& counts) {
  const uint32_t background = packedColourAt(bytes);
  ColourRun run;
  // Pixel 0 defines the background, so the scan starts at 1.
  for (int64_t first = 1; first < pixelCount; first += kPixelsPerPass) {
    const int64_t end = std::min(pixelCount, first + kPixelsPerPass);
    countPixels(tables, bytes, first, end, pixelCount, bytesPerPixel, background, kernel, run, counts);
  }
  run.flushInto(counts);
}

// Records the tables do not hold go through the reference loop, on copies so
// that the loop sees only them.
void countOutsideTables(PLMReferenceColor* records, int recordCount, uint32_t tableRecords, const unsigned char* bytes,
                        int64_t pixelCount, int bytesPerPixel) {
  std::vector<int> indices;
  for (int i = 0; i < recordCount; ++i) {
    if (i >= kMaxTableRecords || !(tableRecords & (uint32_t{1} << i))) indices.push_back(i);
  }
  if (indices.empty()) return;
  std::vector<PLMReferenceColor> copies(indices.size());
  for (size_t k = 0; k < indices.size(); ++k) copies[k] = records[indices[k]];
  countColoursLiteral(copies.data(), static_cast<int>(copies.size()), bytes, pixelCount, bytesPerPixel);
  for (size_t k = 0; k < indices.size(); ++k) records[indices[k]].Count = copies[k].Count;
}

}  // namespace

int64_t countColoursFast(PLMReferenceColor* records, int recordCount, const unsigned char* bytes, int64_t pixelCount,
                         int bytesPerPixel) {
  if (pixelCount < kMinimumPixelsForTables) {
    return countColoursLiteral(records, recordCount, bytes, pixelCount, bytesPerPixel);
  }
  return countColoursThroughTables(records, recordCount, bytes, pixelCount, bytesPerPixel, preferredKernel());
}

int64_t countColoursThroughTables(PLMReferenceColor* records, int recordCount, const unsigned char* bytes,
                                  int64_t pixelCount, int bytesPerPixel, CountingKernel kernel) {
  if (pixelCount <= 1 || bytesPerPixel < kMinimumBytesPerPixel) {
    return countColoursLiteral(records, recordCount, bytes, pixelCount, bytesPerPixel);
  }
  const std::shared_ptr<const FastColourTables> kept = fastColourTablesFor(records, recordCount);
  const FastColourTables& tables = *kept;
  ColourCounts counts;
  countThroughTables(tables, bytes, pixelCount, bytesPerPixel, kernel, counts);
  for (int i = 0; i < std::min(recordCount, kMaxTableRecords); ++i) {
    if (tables.tableRecords() & (uint32_t{1} << i)) addSaturated(records[i].Count, counts.perRecord[i]);
  }
  countOutsideTables(records, recordCount, tables.tableRecords(), bytes, pixelCount, bytesPerPixel);
  return counts.classified;
}

}  // namespace plm_colour
