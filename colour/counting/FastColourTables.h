// Lookup tables that classify a pixel against every record at once, built
// from the records' boxes at the start of each counting run.
//
// A record's membership test is three independent axis tests, and on each
// axis the set of floats in [0, 1] that pass is one closed interval: the
// float difference from the centre grows with the coordinate, and so does its
// widening to double. The tables hold those intervals as record bitmasks:
//
// - saturation and value depend only on the largest and smallest of the three
//   bytes, so a 256 x 256 table keyed by (largest, smallest) gives the mask of
//   records whose saturation and value intervals hold the pixel, exactly;
// - hue is a float in [0, 1); the hue axis is cut into kHueBuckets equal
//   buckets, each holding the mask valid throughout it, or kAmbiguousHue when
//   an interval edge falls inside it, in which case the pixel's hue is tested
//   against the intervals themselves (hueMaskExact).
//
// Callers edit boxes between runs: tables are derived afresh, or kept only
// while the boxes they came from are unchanged (fastColourTablesFor).
#ifndef PLM_COLOUR_COUNTING_FAST_COLOUR_TABLES_H
#define PLM_COLOUR_COUNTING_FAST_COLOUR_TABLES_H

#include <cstdint>
#include <memory>

#include "PLMReferenceColor.h"

namespace plm_colour {

// Records beyond this many, and records whose test the tables cannot be shown
// to reproduce, are counted by the reference loop instead.
constexpr int kMaxTableRecords = 32;
constexpr int kHueBuckets = 8192;  // a power of two, so h * kHueBuckets is exact
constexpr uint32_t kAmbiguousHue = 0xFFFFFFFFu;
constexpr int kByteValues = 256;
// The extremes entry of (largest 0, smallest 1): no pixel has it, so it holds
// 0 and serves lanes that must count nothing.
constexpr int kUnusedExtremesSlot = 1;

// The closed interval of floats in [0, 1] that pass one axis test; lo > hi
// when none does.
struct AxisInterval {
  float lo;
  float hi;
  bool empty() const { return !(lo <= hi); }
};

// One axis of checkColorHSVDistance: the float difference widened to double,
// compared with 0.501 of the width.
bool axisAdmitsValue(float value, float centre, float width);
AxisInterval admittedInterval(float centre, float width);

// The host conversion's value and saturation of a pixel whose largest byte is
// `largest` and smallest `smallest` (smallest <= largest).
float valueOfLargestByte(int largest);
float saturationOfExtremes(int largest, int smallest);
// The same saturations, computed once per process (they depend on nothing
// but the bytes): row `largest` holds smallest = 0 .. largest.
const float* saturationRow(int largest);

class FastColourTables {
 public:
  // Derives the tables from records [0, min(recordCount, kMaxTableRecords)).
  FastColourTables(const PLMReferenceColor* records, int recordCount);

  // Records counted through the tables (bit i for record i); the others must
  // be counted by the reference loop.
  uint32_t tableRecords() const { return _tableRecords; }

  const uint32_t* hueBuckets() const { return _hueBuckets.get(); }
  // Indexed by largest * 256 + smallest; only entries with smallest <= largest are set.
  const uint32_t* extremes() const { return _extremes.get(); }

  static int hueBucketOf(float hue);
  uint32_t hueMaskExact(float hue) const;
  uint32_t extremesMask(int largest, int smallest) const { return _extremes[largest * kByteValues + smallest]; }
  // The mask of records holding (red, green, blue), scalar, through the host conversion.
  uint32_t maskOfColour(int red, int green, int blue) const;

 private:
  void buildHueBuckets();
  void buildExtremes();

  uint32_t _tableRecords = 0;
  AxisInterval _hue[kMaxTableRecords];
  AxisInterval _saturation[kMaxTableRecords];
  AxisInterval _value[kMaxTableRecords];
  std::unique_ptr<uint32_t[]> _hueBuckets;  // kHueBuckets masks
  std::unique_ptr<uint32_t[]> _extremes;    // 256 x 256 masks
};

// The tables of records [0, min(recordCount, kMaxTableRecords)), kept on
// each thread for as long as those records' boxes stay the same: a worker
// indexing picture after picture against one colour table derives them
// once, not once a picture (some 300 KB of masks, a few percent of a small
// picture's run). The tables depend on the boxes alone, so a kept one is
// the one a fresh derivation would give.
std::shared_ptr<const FastColourTables> fastColourTablesFor(const PLMReferenceColor* records, int recordCount);

}  // namespace plm_colour

#endif
