#include "counting/StripColourCounting.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "counting/LiteralColourCounting.h"

namespace plm_colour {

namespace {

// As in countColoursFast: below this many pixels deriving the tables costs
// more than the reference loop.
constexpr int64_t kMinimumPixelsForTables = 512;
// The vector kernel's counters are 32 bits wide; passes of this many pixels
// keep them from overflowing (a whole interlaced image is one strip).
constexpr int64_t kPixelsPerPass = int64_t{1} << 28;
constexpr int kRgbBytes = 3;

void addSaturated(int& count, int64_t amount) {
  count = static_cast<int>(std::min<int64_t>(int64_t{count} + amount, INT_MAX));
}

}  // namespace

StripColourCounter::StripColourCounter(PLMReferenceColor* records, int recordCount, int64_t pixelCount,
                                       int bytesPerPixel, CountingKernel kernel)
    : _records(records), _recordCount(recordCount), _bytesPerPixel(bytesPerPixel), _kernel(kernel) {
  if (pixelCount < kMinimumPixelsForTables) return;
  _tables = fastColourTablesFor(records, recordCount);
  for (int i = 0; i < recordCount; ++i) {
    if (i >= kMaxTableRecords || !(_tables->tableRecords() & (uint32_t{1} << i))) _outside.push_back(i);
  }
  // The reference loop sees only the records the tables leave out, as copies.
  for (int i : _outside) _outsideCopies.push_back(records[i]);
}

void StripColourCounter::add(const unsigned char* bytes, int64_t count) {
  if (count <= 0) return;
  const int64_t first = _delivered == 0 ? 1 : 0;
  if (_delivered == 0) std::memcpy(_background, bytes, kRgbBytes);
  _delivered += count;
  if (!_tables) {
    _literalClassified +=
        countColoursLiteralAgainst(_records, _recordCount, bytes, first, count, _bytesPerPixel, _background);
    return;
  }
  addThroughTables(bytes, first, count);
  if (!_outsideCopies.empty()) {
    countColoursLiteralAgainst(_outsideCopies.data(), static_cast<int>(_outsideCopies.size()), bytes, first, count,
                               _bytesPerPixel, _background);
  }
}

void StripColourCounter::addThroughTables(const unsigned char* bytes, int64_t first, int64_t count) {
  const uint32_t background = packedColourAt(_background);
  for (int64_t begin = first; begin < count; begin += kPixelsPerPass) {
    const int64_t end = std::min(count, begin + kPixelsPerPass);
    countPixels(*_tables, bytes, begin, end, count, _bytesPerPixel, background, _kernel, _run, _counts);
  }
}

int64_t StripColourCounter::finish() {
  if (!_tables) return _literalClassified;
  _run.flushInto(_counts);
  for (int i = 0; i < std::min(_recordCount, kMaxTableRecords); ++i) {
    if (_tables->tableRecords() & (uint32_t{1} << i)) addSaturated(_records[i].Count, _counts.perRecord[i]);
  }
  for (size_t k = 0; k < _outside.size(); ++k) _records[_outside[k]].Count = _outsideCopies[k].Count;
  return _counts.classified;
}

}  // namespace plm_colour
