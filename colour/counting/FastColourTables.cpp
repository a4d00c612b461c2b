#include "counting/FastColourTables.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "PixelColour.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace plm_colour {

namespace {

// The membership test's reach on each side of a centre, as a fraction of the width.
constexpr double kMembershipHalfExtent = 0.501;
constexpr uint32_t kBitsOfZero = 0x00000000u;
constexpr uint32_t kBitsOfOne = 0x3F800000u;  // non-negative floats order like their bits
constexpr float kEmptyLo = 2.0f;
constexpr float kEmptyHi = -1.0f;
constexpr AxisInterval kEmptyInterval = {kEmptyLo, kEmptyHi};
// A centre that is not a number probes the middle of the axis instead.
constexpr float kMiddleOfAxis = 0.5f;

float floatOfBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

uint32_t bitsOf(float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

// The floats this close to a rounded edge bracket the exact one.
constexpr uint32_t kEdgeBracket = 64;

// The smallest bits in [0, bits of 1] where `holds` (false, then true along
// the axis) is true; `holds` must be true at 1. The search starts from a
// bracket round `guess`, the edge in exact arithmetic.
template <typename Predicate>
uint32_t firstBitsWhere(const Predicate& holds, double guess) {
  uint32_t first = kBitsOfZero;
  uint32_t last = kBitsOfOne;
  if (guess > 0.0 && guess < 1.0) {
    const uint32_t near = bitsOf(static_cast<float>(guess));
    const uint32_t low = near > kEdgeBracket ? near - kEdgeBracket : kBitsOfZero;
    const uint32_t high = std::min(near + kEdgeBracket, kBitsOfOne);
    if ((low == kBitsOfZero || !holds(low)) && holds(high)) {
      first = low;
      last = high;
    }
  }
  while (first < last) {
    const uint32_t middle = first + (last - first) / 2;
    if (holds(middle)) {
      last = middle;
    } else {
      first = middle + 1;
    }
  }
  return first;
}

// Where a record starts or stops passing along one axis: records enter at
// their interval's low end and leave at the first float above its high end.
struct Edge {
  float at;
  uint32_t bit;
  bool enters;

  uint32_t apply(uint32_t mask) const { return enters ? (mask | bit) : (mask & ~bit); }
};

constexpr int kMaxEdges = 2 * kMaxTableRecords;

int collectEdges(const AxisInterval* intervals, uint32_t records, Edge* edges) {
  int count = 0;
  for (int i = 0; i < kMaxTableRecords; ++i) {
    const uint32_t bit = uint32_t{1} << i;
    if (!(records & bit) || intervals[i].empty()) continue;
    edges[count++] = Edge{intervals[i].lo, bit, true};
    edges[count++] = Edge{std::nextafter(intervals[i].hi, INFINITY), bit, false};
  }
  std::sort(edges, edges + count, [](const Edge& a, const Edge& b) { return a.at < b.at; });
  return count;
}

// The mask of records whose intervals hold x, for x visited in increasing order.
class EdgeSweep {
 public:
  EdgeSweep(const Edge* edges, int count) : _edges(edges), _count(count) {}

  uint32_t advanceTo(float x) {
    while (_next < _count && _edges[_next].at <= x) {
      _mask = _edges[_next++].apply(_mask);
    }
    return _mask;
  }
  // Whether the mask changes somewhere strictly below x.
  bool changesBelow(float x) const { return _next < _count && _edges[_next].at < x; }
  bool done() const { return _next == _count; }
  float nextEdge() const { return _edges[_next].at; }

 private:
  const Edge* _edges;
  int _count;
  int _next = 0;
  uint32_t _mask = 0;
};

float clampedProbe(float centre) {
  if (std::isnan(centre)) return kMiddleOfAxis;
  return std::min(1.0f, std::max(0.0f, centre));
}

bool admits(const PLMReferenceColor& record, float h, float s, float v) {
  return record.checkColorHSVDistance(h, s, v) != 0;
}

float below(float x) { return std::nextafter(x, -INFINITY); }
float above(float x) { return std::nextafter(x, INFINITY); }

// The tables stand in for the record only when its own test agrees with the
// derived intervals at their corners and just outside each edge.
bool intervalsMatchRecord(const PLMReferenceColor& record, const AxisInterval& h, const AxisInterval& s,
                          const AxisInterval& v) {
  if (h.empty() || s.empty() || v.empty()) {
    return !admits(record, 0.0f, 0.0f, 0.0f) && !admits(record, 1.0f, 1.0f, 1.0f) &&
           !admits(record, clampedProbe(record.H), clampedProbe(record.S), clampedProbe(record.V));
  }
  if (!admits(record, h.lo, s.lo, v.lo) || !admits(record, h.hi, s.hi, v.hi)) return false;
  if (h.lo > 0.0f && admits(record, below(h.lo), s.lo, v.lo)) return false;
  if (s.lo > 0.0f && admits(record, h.lo, below(s.lo), v.lo)) return false;
  if (v.lo > 0.0f && admits(record, h.lo, s.lo, below(v.lo))) return false;
  if (h.hi < 1.0f && admits(record, above(h.hi), s.hi, v.hi)) return false;
  if (s.hi < 1.0f && admits(record, h.hi, above(s.hi), v.hi)) return false;
  if (v.hi < 1.0f && admits(record, h.hi, s.hi, above(v.hi))) return false;
  return true;
}

}  // namespace

bool axisAdmitsValue(float value, float centre, float width) {
  return static_cast<double>(width) * kMembershipHalfExtent >= std::fabs(static_cast<double>(value - centre));
}

// |d| <= reach is -reach <= d <= reach (both false for a NaN), and d grows
// with the value, so each end is found by bisection over the float bits,
// first within a few floats of where the edge should be, and over all of
// [0, 1] when it is not there.
AxisInterval admittedInterval(float centre, float width) {
  const double reach = static_cast<double>(width) * kMembershipHalfExtent;
  auto difference = [centre](uint32_t bits) { return static_cast<double>(floatOfBits(bits) - centre); };
  auto aboveLowEdge = [&](uint32_t bits) { return difference(bits) >= -reach; };
  auto outsideHighEdge = [&](uint32_t bits) { return !(difference(bits) <= reach); };
  if (!aboveLowEdge(kBitsOfOne) || outsideHighEdge(kBitsOfZero)) return kEmptyInterval;
  const uint32_t lowBits = firstBitsWhere(aboveLowEdge, static_cast<double>(centre) - reach);
  // outsideHighEdge is false at 0, so the first float outside is above 0.
  const uint32_t highBits = outsideHighEdge(kBitsOfOne)
                                ? firstBitsWhere(outsideHighEdge, static_cast<double>(centre) + reach) - 1
                                : kBitsOfOne;
  const AxisInterval interval = {floatOfBits(lowBits), floatOfBits(highBits)};
  return interval.empty() ? kEmptyInterval : interval;
}

float valueOfLargestByte(int largest) { return static_cast<float>(largest) / kByteScale; }

// The host conversion's saturation, (max - min) / max and 0 for black, on the
// same single-precision operands.
float saturationOfExtremes(int largest, int smallest) {
  const float maximum = valueOfLargestByte(largest);
  const float minimum = valueOfLargestByte(smallest);
  return maximum > 0.0f ? (maximum - minimum) / maximum : 0.0f;
}

// Row r of the triangle starts at r (r + 1) / 2.
static int triangleStart(int largest) { return largest * (largest + 1) / 2; }

const float* saturationRow(int largest) {
  static const std::unique_ptr<float[]> kSaturations = [] {
    std::unique_ptr<float[]> table(new float[triangleStart(kByteValues)]);
    for (int l = 0; l < kByteValues; ++l) {
      for (int s = 0; s <= l; ++s) table[triangleStart(l) + s] = saturationOfExtremes(l, s);
    }
    return table;
  }();
  return &kSaturations[triangleStart(largest)];
}

FastColourTables::FastColourTables(const PLMReferenceColor* records, int recordCount)
    : _hueBuckets(new uint32_t[kHueBuckets]), _extremes(new uint32_t[kByteValues * kByteValues]) {
  const int tableCount = std::min(std::max(recordCount, 0), kMaxTableRecords);
  for (int i = 0; i < kMaxTableRecords; ++i) {
    _hue[i] = _saturation[i] = _value[i] = kEmptyInterval;
    if (i >= tableCount) continue;
    const PLMReferenceColor& record = records[i];
    const AxisInterval h = admittedInterval(record.H, record.dH);
    const AxisInterval s = admittedInterval(record.S, record.dS);
    const AxisInterval v = admittedInterval(record.V, record.dV);
    if (!intervalsMatchRecord(record, h, s, v)) continue;
    _tableRecords |= uint32_t{1} << i;
    _hue[i] = h;
    _saturation[i] = s;
    _value[i] = v;
  }
  buildHueBuckets();
  buildExtremes();
}

int FastColourTables::hueBucketOf(float hue) {
  const int bucket = static_cast<int>(hue * static_cast<float>(kHueBuckets));
  return std::min(std::max(bucket, 0), kHueBuckets - 1);
}

uint32_t FastColourTables::hueMaskExact(float hue) const {
  uint32_t mask = 0;
  for (int i = 0; i < kMaxTableRecords; ++i) {
    if (_hue[i].lo <= hue && hue <= _hue[i].hi) mask |= uint32_t{1} << i;
  }
  return mask;
}

uint32_t FastColourTables::maskOfColour(int red, int green, int blue) const {
  float h = 0.0f;
  float s = 0.0f;
  float v = 0.0f;
  VyxConvertFloatRGBToFloatHSV(valueOfLargestByte(red), valueOfLargestByte(green), valueOfLargestByte(blue), &h, &s,
                               &v);
  const uint32_t bucket = _hueBuckets[hueBucketOf(h)];
  const uint32_t hueMask = bucket == kAmbiguousHue ? hueMaskExact(h) : bucket;
  const int largest = std::max(red, std::max(green, blue));
  const int smallest = std::min(red, std::min(green, blue));
  return hueMask & extremesMask(largest, smallest);
}

// Bucket q holds hues [q / n, (q + 1) / n): its mask is fixed unless an edge
// lies strictly inside. Between edges, whole ranges of buckets share a mask.
void FastColourTables::buildHueBuckets() {
  Edge edges[kMaxEdges];
  const int edgeCount = collectEdges(_hue, _tableRecords, edges);
  EdgeSweep sweep(edges, edgeCount);
  const float bucketWidth = 1.0f / static_cast<float>(kHueBuckets);
  int bucket = 0;
  while (bucket < kHueBuckets) {
    const uint32_t mask = sweep.advanceTo(static_cast<float>(bucket) * bucketWidth);
    if (sweep.changesBelow(static_cast<float>(bucket + 1) * bucketWidth)) {
      _hueBuckets[bucket++] = kAmbiguousHue;
      continue;
    }
    // The next edge lies at or above the next bucket's start.
    const int nextEdgeBucket = sweep.done() || sweep.nextEdge() >= 1.0f
                                   ? kHueBuckets
                                   : static_cast<int>(sweep.nextEdge() * static_cast<float>(kHueBuckets));
    std::fill(&_hueBuckets[bucket], &_hueBuckets[0] + nextEdgeBucket, mask);
    bucket = nextEdgeBucket;
  }
}

// Value grows with the largest byte. Along a row (one largest byte) the
// saturation grows as the smallest byte falls, so a row is a series of
// stretches, one per gap between distinct saturation edges, each with one
// mask. Where a stretch ends moves only upwards from one row to the next
// (a larger maximum with the same minimum is more saturated), so each
// boundary is carried over from the row before and nudged.
void FastColourTables::buildExtremes() {
  Edge valueEdges[kMaxEdges];
  Edge saturationEdges[kMaxEdges];
  const int valueEdgeCount = collectEdges(_value, _tableRecords, valueEdges);
  const int saturationEdgeCount = collectEdges(_saturation, _tableRecords, saturationEdges);

  // Distinct edges inside (0, 1], with the saturation mask from each on;
  // edges at 0 or below hold for every pixel, edges above 1 for none.
  float boundaryAt[kMaxEdges];
  uint32_t maskFrom[kMaxEdges + 1];
  int boundaryCount = 0;
  uint32_t mask = 0;
  int e = 0;
  for (; e < saturationEdgeCount && saturationEdges[e].at <= 0.0f; ++e) mask = saturationEdges[e].apply(mask);
  maskFrom[0] = mask;
  while (e < saturationEdgeCount && saturationEdges[e].at <= 1.0f) {
    const float at = saturationEdges[e].at;
    for (; e < saturationEdgeCount && saturationEdges[e].at == at; ++e) mask = saturationEdges[e].apply(mask);
    boundaryAt[boundaryCount++] = at;
    maskFrom[boundaryCount] = mask;
  }

  // lastReaching[k]: the largest smallest byte whose saturation reaches
  // boundaryAt[k] in the current row, or -1.
  int lastReaching[kMaxEdges];
  for (int k = 0; k < boundaryCount; ++k) lastReaching[k] = -1;
  EdgeSweep valueSweep(valueEdges, valueEdgeCount);
  for (int largest = 0; largest < kByteValues; ++largest) {
    const uint32_t valueMask = valueSweep.advanceTo(valueOfLargestByte(largest));
    const float* saturations = saturationRow(largest);
    uint32_t* row = &_extremes[largest * kByteValues];
    int top = largest;
    for (int k = 0; k <= boundaryCount; ++k) {
      int last = -1;
      if (k < boundaryCount) {
        last = lastReaching[k];
        while (last < largest && saturations[last + 1] >= boundaryAt[k]) ++last;
        while (last >= 0 && saturations[last] < boundaryAt[k]) --last;
        lastReaching[k] = last;
      }
      if (last < top) std::fill(row + last + 1, row + top + 1, valueMask & maskFrom[k]);
      top = std::min(top, last);
    }
  }
  _extremes[kUnusedExtremesSlot] = 0;
}

namespace {

constexpr size_t kFloatsPerBox = 6;

// What the tables are derived from: the six floats of each record's box,
// compared as bits (a NaN box is kept like any other).
std::vector<uint32_t> boxKeyOf(const PLMReferenceColor* records, int recordCount) {
  const int tableCount = std::min(std::max(recordCount, 0), kMaxTableRecords);
  std::vector<uint32_t> key;
  key.reserve(size_t(tableCount) * kFloatsPerBox);
  for (int i = 0; i < tableCount; ++i) {
    const PLMReferenceColor& record = records[i];
    for (const float value : {record.H, record.S, record.V, record.dH, record.dS, record.dV}) {
      uint32_t bits = 0;
      std::memcpy(&bits, &value, sizeof bits);
      key.push_back(bits);
    }
  }
  return key;
}

}  // namespace

std::shared_ptr<const FastColourTables> fastColourTablesFor(const PLMReferenceColor* records, int recordCount) {
  struct Kept {
    std::vector<uint32_t> key;
    std::shared_ptr<const FastColourTables> tables;
  };
  thread_local Kept kept;
  std::vector<uint32_t> key = boxKeyOf(records, recordCount);
  if (!kept.tables || key != kept.key) {
    // Dropped first, so that a thread never holds two sets at once.
    kept.tables.reset();
    kept.tables = std::make_shared<const FastColourTables>(records, recordCount);
    kept.key = std::move(key);
  }
  return kept.tables;
}

}  // namespace plm_colour
