// The AVX2 counting loop: eight pixels per step. The hue is computed with the
// host conversion's own single-precision operations in the same order (IEEE
// division and subtraction round the same in vector lanes), so it is the
// host's hue bit for bit; the tables then give each pixel's record mask, and
// byte-wide counters add the masks up per record.
//
// Compiled for AVX2 function by function, so the rest of the library keeps
// running on any x86-64; CountingKernel.cpp calls it only when the processor
// has AVX2.
#include "counting/Avx2ColourKernel.h"

#include <immintrin.h>

#include "PixelColour.h"
#include "counting/PortableColourKernel.h"

#define PLM_AVX2 __attribute__((target("avx2")))
#define PLM_AVX2_INLINE __attribute__((target("avx2"), always_inline)) inline

namespace plm_colour {

namespace {

constexpr int kLanes = 8;
constexpr int kTileBlocks = 8;
constexpr int kTilePixels = kTileBlocks * kLanes;
constexpr int kAllLanes = (1 << kLanes) - 1;
constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;
// An RGB step loads two 16-byte halves at pixel 0 and pixel 4: 28 bytes.
constexpr int64_t kRgbLoadBytes = 28;
constexpr int64_t kRgbaLoadBytes = 32;
constexpr int kRecordsPerWideCounter = 8;
constexpr int kWideCounters = kMaxTableRecords / kRecordsPerWideCounter;
constexpr uint32_t kRgbMask = 0x00FFFFFFu;
constexpr int kByteMask = 0xFF;
// The hexcone: sixths of a turn, offset 2 (green sector), 4 (blue) and the
// wrap of 6 for red hues below zero.
constexpr float kSixths = 6.0f;
constexpr float kGreenSector = 2.0f;
constexpr float kBlueSector = 4.0f;

bool canLoad(int64_t pixel, int64_t pixelCount, int bytesPerPixel) {
  const int64_t loadBytes = bytesPerPixel == kRgbBytes ? kRgbLoadBytes : kRgbaLoadBytes;
  return pixel * bytesPerPixel + loadBytes <= pixelCount * bytesPerPixel;
}

PLM_AVX2_INLINE __m256i loadColours(const unsigned char* pixel, int bytesPerPixel) {
  if (bytesPerPixel == kRgbaBytes) {
    const __m256i words = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixel));
    return _mm256_and_si256(words, _mm256_set1_epi32(static_cast<int>(kRgbMask)));
  }
  const __m128i low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel));
  const __m128i high = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixel + 4 * kRgbBytes));
  const __m256i both = _mm256_inserti128_si256(_mm256_castsi128_si256(low), high, 1);
  // Each 16-byte half holds four pixels in its first 12 bytes.
  const __m256i spread = _mm256_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1,  //
                                          0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
  return _mm256_shuffle_epi8(both, spread);
}

struct Channels {
  __m256i red;
  __m256i green;
  __m256i blue;
};

PLM_AVX2_INLINE Channels channelsOf(__m256i colours) {
  const __m256i byteMask = _mm256_set1_epi32(kByteMask);
  return Channels{_mm256_and_si256(colours, byteMask), _mm256_and_si256(_mm256_srli_epi32(colours, 8), byteMask),
                  _mm256_srli_epi32(colours, 16)};
}

// VyxConvertFloatRGBToFloatHSV's hue, lane by lane.
PLM_AVX2_INLINE __m256 hueOf(const Channels& c) {
  const __m256 byteScale = _mm256_set1_ps(kByteScale);
  const __m256 r = _mm256_div_ps(_mm256_cvtepi32_ps(c.red), byteScale);
  const __m256 g = _mm256_div_ps(_mm256_cvtepi32_ps(c.green), byteScale);
  const __m256 b = _mm256_div_ps(_mm256_cvtepi32_ps(c.blue), byteScale);
  const __m256 maximum = _mm256_max_ps(_mm256_max_ps(r, g), b);
  const __m256 minimum = _mm256_min_ps(_mm256_min_ps(r, g), b);
  const __m256 delta = _mm256_sub_ps(maximum, minimum);
  // Red wins a tie for the maximum, then green.
  const __m256 redIsMax = _mm256_cmp_ps(maximum, r, _CMP_EQ_OQ);
  const __m256 greenIsMax = _mm256_andnot_ps(redIsMax, _mm256_cmp_ps(maximum, g, _CMP_EQ_OQ));
  // (g - b) for a red maximum, (b - r) for green, (r - g) for blue.
  const __m256 first = _mm256_blendv_ps(_mm256_blendv_ps(r, b, greenIsMax), g, redIsMax);
  const __m256 second = _mm256_blendv_ps(_mm256_blendv_ps(g, r, greenIsMax), b, redIsMax);
  const __m256 ratio = _mm256_div_ps(_mm256_sub_ps(first, second), delta);
  const __m256 zero = _mm256_setzero_ps();
  const __m256 redSixths =
      _mm256_blendv_ps(ratio, _mm256_add_ps(ratio, _mm256_set1_ps(kSixths)), _mm256_cmp_ps(ratio, zero, _CMP_LT_OQ));
  const __m256 otherSixths =
      _mm256_add_ps(ratio, _mm256_blendv_ps(_mm256_set1_ps(kBlueSector), _mm256_set1_ps(kGreenSector), greenIsMax));
  const __m256 sixths = _mm256_blendv_ps(otherSixths, redSixths, redIsMax);
  __m256 hue = _mm256_div_ps(sixths, _mm256_set1_ps(kSixths));
  hue = _mm256_andnot_ps(_mm256_cmp_ps(hue, _mm256_set1_ps(1.0f), _CMP_GE_OQ), hue);
  // Grey has no hue: 0, which also drops the 0 / 0 of its lanes.
  return _mm256_and_ps(hue, _mm256_cmp_ps(delta, zero, _CMP_GT_OQ));
}

// A tile is worked in passes, so that the long division chains of one pass
// overlap instead of waiting on table lookups: vector hue and table indices
// for all 64 pixels first, then the lookups one pixel at a time (gathers
// are slower than scalar loads on the processors measured), then the
// counting. Background lanes index the extremes entry no pixel has, which
// holds 0, so they count for nothing.
struct TileIndices {
  alignas(32) int32_t hueBucket[kTilePixels];
  alignas(32) int32_t extremesSlot[kTilePixels];
  alignas(32) float hue[kTilePixels];
};

// How many pixels of a tile are not background, and whether every pixel is
// background or of the run's colour.
struct TileSurvey {
  int foreground = 0;
  bool continuesRun = false;
};

class TileSurveyor {
 public:
  PLM_AVX2_INLINE TileSurveyor(uint32_t background, uint32_t runColour)
      : _background(_mm256_set1_epi32(static_cast<int>(background))),
        _run(_mm256_set1_epi32(static_cast<int>(runColour))) {}

  PLM_AVX2_INLINE __m256i background() const { return _background; }

  // Returns the block's background lanes.
  PLM_AVX2_INLINE __m256i add(__m256i colours) {
    const __m256i isBackground = _mm256_cmpeq_epi32(colours, _background);
    const __m256i isRun = _mm256_cmpeq_epi32(colours, _run);
    _foreground += kLanes - __builtin_popcount(_mm256_movemask_ps(_mm256_castsi256_ps(isBackground)));
    _runOrBackground &= _mm256_movemask_ps(_mm256_castsi256_ps(_mm256_or_si256(isBackground, isRun)));
    return isBackground;
  }

  TileSurvey result() const {
    TileSurvey survey;
    survey.foreground = _foreground;
    survey.continuesRun = _runOrBackground == kAllLanes;
    return survey;
  }

 private:
  __m256i _background;
  __m256i _run;
  int _foreground = 0;
  int _runOrBackground = kAllLanes;
};

PLM_AVX2_INLINE TileSurvey surveyTile(const unsigned char* tile, int bytesPerPixel, TileSurveyor surveyor) {
  for (int block = 0; block < kTileBlocks; ++block) {
    surveyor.add(loadColours(tile + block * kLanes * bytesPerPixel, bytesPerPixel));
  }
  return surveyor.result();
}

PLM_AVX2_INLINE TileSurvey indexTile(const unsigned char* tile, int bytesPerPixel, TileSurveyor surveyor,
                                     TileIndices& indices) {
  const __m256 bucketsPerTurn = _mm256_set1_ps(static_cast<float>(kHueBuckets));
  const __m256i lastBucket = _mm256_set1_epi32(kHueBuckets - 1);
  const __m256i unusedSlot = _mm256_set1_epi32(kUnusedExtremesSlot);
  for (int block = 0; block < kTileBlocks; ++block) {
    const __m256i colours = loadColours(tile + block * kLanes * bytesPerPixel, bytesPerPixel);
    const __m256i isBackground = surveyor.add(colours);
    const Channels c = channelsOf(colours);
    const __m256 hue = hueOf(c);
    // Unsigned, so that even a hue that is not a number stays inside the table.
    const __m256i bucket = _mm256_min_epu32(_mm256_cvttps_epi32(_mm256_mul_ps(hue, bucketsPerTurn)), lastBucket);
    const __m256i largest = _mm256_max_epi32(_mm256_max_epi32(c.red, c.green), c.blue);
    const __m256i smallest = _mm256_min_epi32(_mm256_min_epi32(c.red, c.green), c.blue);
    const __m256i slot = _mm256_or_si256(_mm256_slli_epi32(largest, 8), smallest);
    _mm256_store_ps(indices.hue + block * kLanes, hue);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices.hueBucket + block * kLanes), bucket);
    _mm256_store_si256(reinterpret_cast<__m256i*>(indices.extremesSlot + block * kLanes),
                       _mm256_blendv_epi8(slot, unusedSlot, isBackground));
  }
  return surveyor.result();
}

inline void lookUpMasks(const FastColourTables& tables, const TileIndices& indices, uint32_t* masks) {
  const uint32_t* hueBuckets = tables.hueBuckets();
  const uint32_t* extremes = tables.extremes();
  for (int p = 0; p < kTilePixels; ++p) {
    uint32_t hueMask = hueBuckets[indices.hueBucket[p]];
    if (hueMask == kAmbiguousHue) hueMask = tables.hueMaskExact(indices.hue[p]);
    masks[p] = hueMask & extremes[indices.extremesSlot[p]];
  }
}

// Per-record counts of the mask bits of whole tiles. The eight mask vectors
// of a tile go through a carry-save adder tree (Harley and Seal), which
// leaves running ones, twos and fours per lane and bit; only the eights are
// spread out to one byte counter per record, and the bytes are widened to
// 32 bits before they could overflow.
class MaskCounters {
 public:
  PLM_AVX2 MaskCounters()
      : _ones(_mm256_setzero_si256()),
        _twos(_mm256_setzero_si256()),
        _fours(_mm256_setzero_si256()),
        _eightsBytes(_mm256_setzero_si256()) {
    for (__m256i& wide : _wideEights) wide = _mm256_setzero_si256();
  }

  PLM_AVX2_INLINE void addTile(const uint32_t* masks) {
    __m256i twosA;
    __m256i twosB;
    __m256i foursA;
    __m256i foursB;
    __m256i eights;
    carrySave(twosA, _ones, _ones, block(masks, 0), block(masks, 1));
    carrySave(twosB, _ones, _ones, block(masks, 2), block(masks, 3));
    carrySave(foursA, _twos, _twos, twosA, twosB);
    carrySave(twosA, _ones, _ones, block(masks, 4), block(masks, 5));
    carrySave(twosB, _ones, _ones, block(masks, 6), block(masks, 7));
    carrySave(foursB, _twos, _twos, twosA, twosB);
    carrySave(eights, _fours, _fours, foursA, foursB);
    spreadInto(_eightsBytes, eights);
    if (++_tilesSinceWiden == kTilesPerWiden) widenEights();
  }

  PLM_AVX2 void addTo(ColourCounts& counts) {
    widenEights();
    alignas(32) uint32_t wide[kRecordsPerWideCounter];
    for (int w = 0; w < kWideCounters; ++w) {
      _mm256_store_si256(reinterpret_cast<__m256i*>(wide), _wideEights[w]);
      for (int i = 0; i < kRecordsPerWideCounter; ++i) {
        counts.perRecord[w * kRecordsPerWideCounter + i] += int64_t{kEightsWeight} * wide[i];
      }
      _wideEights[w] = _mm256_setzero_si256();
    }
    addLanes(_fours, kFoursWeight, counts);
    addLanes(_twos, kTwosWeight, counts);
    addLanes(_ones, 1, counts);
    _ones = _twos = _fours = _mm256_setzero_si256();
  }

 private:
  static constexpr int kEightsWeight = 8;
  static constexpr int kFoursWeight = 4;
  static constexpr int kTwosWeight = 2;
  // Each tile adds at most 8 (one per lane) to a byte counter.
  static constexpr int kTilesPerWiden = 31;

  PLM_AVX2_INLINE static __m256i block(const uint32_t* masks, int index) {
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(masks + index * kLanes));
  }

  // a + b + c = 2 carry + sum, bit by bit.
  PLM_AVX2_INLINE static void carrySave(__m256i& carry, __m256i& sum, __m256i a, __m256i b, __m256i c) {
    const __m256i partial = _mm256_xor_si256(a, b);
    carry = _mm256_or_si256(_mm256_and_si256(a, b), _mm256_and_si256(partial, c));
    sum = _mm256_xor_si256(partial, c);
  }

  template <int kPixel>
  PLM_AVX2_INLINE static __m256i spreadOf() {
    constexpr char k = 4 * kPixel;
    return _mm256_setr_epi8(k, k, k, k, k, k, k, k, k + 1, k + 1, k + 1, k + 1, k + 1, k + 1, k + 1, k + 1,  //
                            k + 2, k + 2, k + 2, k + 2, k + 2, k + 2, k + 2, k + 2,                          //
                            k + 3, k + 3, k + 3, k + 3, k + 3, k + 3, k + 3, k + 3);
  }

  PLM_AVX2_INLINE static void addLane(__m256i& bytes, __m256i fourLanes, __m256i spread, __m256i bitOfByte) {
    const __m256i bits = _mm256_and_si256(_mm256_shuffle_epi8(fourLanes, spread), bitOfByte);
    bytes = _mm256_sub_epi8(bytes, _mm256_cmpeq_epi8(bits, bitOfByte));
  }

  // Byte j of a spread lane is mask byte j / 8 (records 0-15 in the low half
  // of the register, 16-31 in the high half); the bit selector then keeps
  // bit j % 8, and each set bit adds 1 to byte j.
  PLM_AVX2_INLINE static void spreadInto(__m256i& bytes, __m256i masks) {
    const __m256i bitOfByte = _mm256_set1_epi64x(static_cast<long long>(0x8040201008040201ull));
    const __m256i firstFour = _mm256_permute2x128_si256(masks, masks, 0x00);
    const __m256i lastFour = _mm256_permute2x128_si256(masks, masks, 0x11);
    addLane(bytes, firstFour, spreadOf<0>(), bitOfByte);
    addLane(bytes, firstFour, spreadOf<1>(), bitOfByte);
    addLane(bytes, firstFour, spreadOf<2>(), bitOfByte);
    addLane(bytes, firstFour, spreadOf<3>(), bitOfByte);
    addLane(bytes, lastFour, spreadOf<0>(), bitOfByte);
    addLane(bytes, lastFour, spreadOf<1>(), bitOfByte);
    addLane(bytes, lastFour, spreadOf<2>(), bitOfByte);
    addLane(bytes, lastFour, spreadOf<3>(), bitOfByte);
  }

  PLM_AVX2 static void addLanes(__m256i masks, int weight, ColourCounts& counts) {
    alignas(32) uint32_t lanes[kLanes];
    _mm256_store_si256(reinterpret_cast<__m256i*>(lanes), masks);
    for (uint32_t lane : lanes) {
      for (uint32_t bits = lane; bits != 0; bits &= bits - 1) counts.perRecord[__builtin_ctz(bits)] += weight;
    }
  }

  PLM_AVX2 void widenEights() {
    const __m128i low = _mm256_castsi256_si128(_eightsBytes);
    const __m128i high = _mm256_extracti128_si256(_eightsBytes, 1);
    _wideEights[0] = _mm256_add_epi32(_wideEights[0], _mm256_cvtepu8_epi32(low));
    _wideEights[1] = _mm256_add_epi32(_wideEights[1], _mm256_cvtepu8_epi32(_mm_srli_si128(low, 8)));
    _wideEights[2] = _mm256_add_epi32(_wideEights[2], _mm256_cvtepu8_epi32(high));
    _wideEights[3] = _mm256_add_epi32(_wideEights[3], _mm256_cvtepu8_epi32(_mm_srli_si128(high, 8)));
    _eightsBytes = _mm256_setzero_si256();
    _tilesSinceWiden = 0;
  }

  __m256i _ones;
  __m256i _twos;
  __m256i _fours;
  __m256i _eightsBytes;
  __m256i _wideEights[kWideCounters];
  int _tilesSinceWiden = 0;
};

}  // namespace

PLM_AVX2 void countPixelsAvx2(const FastColourTables& tables, const unsigned char* bytes, int64_t first, int64_t end,
                              int64_t pixelCount, int bytesPerPixel, uint32_t background, ColourRun& run,
                              ColourCounts& counts) {
  MaskCounters counters;
  TileIndices indices;
  alignas(32) uint32_t masks[kTilePixels];
  const int64_t tileBytes = int64_t{kTilePixels} * bytesPerPixel;
  // After a tile that only continued the run, the next one likely does too
  // (flat colours): try the cheap survey before working the tile out.
  bool lastTileContinuedRun = true;
  int64_t i = first;
  for (; i + kTilePixels <= end && canLoad(i + kTilePixels - kLanes, pixelCount, bytesPerPixel); i += kTilePixels) {
    const unsigned char* tile = bytes + i * bytesPerPixel;
    const TileSurveyor surveyor(background, run.colour);
    TileSurvey survey;
    if (lastTileContinuedRun) survey = surveyTile(tile, bytesPerPixel, surveyor);
    if (!survey.continuesRun) survey = indexTile(tile, bytesPerPixel, surveyor, indices);
    counts.classified += survey.foreground;
    lastTileContinuedRun = survey.continuesRun;
    if (survey.continuesRun) {
      run.length += survey.foreground;
      continue;
    }
    lookUpMasks(tables, indices, masks);
    counters.addTile(masks);
    // The next run is the tile's last colour, unless that is the background.
    const uint32_t last = packedColourAt(tile + tileBytes - bytesPerPixel);
    if (last != background) {
      run.flushInto(counts);
      run.colour = last;
      run.mask = masks[kTilePixels - 1];
    }
  }
  counters.addTo(counts);
  // The last pixels, too close to the end for a vector load, one at a time.
  countPixelsPortable(tables, bytes, i, end, bytesPerPixel, background, run, counts);
}

PLM_AVX2 void classifyPixelsAvx2(const FastColourTables& tables, const unsigned char* bytes, int64_t count,
                                 int bytesPerPixel, uint32_t* masks) {
  TileIndices indices;
  int64_t i = 0;
  for (; i + kTilePixels <= count && canLoad(i + kTilePixels - kLanes, count, bytesPerPixel); i += kTilePixels) {
    indexTile(bytes + i * bytesPerPixel, bytesPerPixel, TileSurveyor(kNoColour, kNoColour), indices);
    lookUpMasks(tables, indices, masks + i);
  }
  classifyPixelsPortable(tables, bytes + i * bytesPerPixel, count - i, bytesPerPixel, masks + i);
}

PLM_AVX2 void huesOfPixelsAvx2(const unsigned char* bytes, int64_t count, int bytesPerPixel, float* hues) {
  int64_t i = 0;
  for (; i + kLanes <= count && canLoad(i, count, bytesPerPixel); i += kLanes) {
    const __m256i colours = loadColours(bytes + i * bytesPerPixel, bytesPerPixel);
    _mm256_storeu_ps(hues + i, hueOf(channelsOf(colours)));
  }
  huesOfPixelsPortable(bytes + i * bytesPerPixel, count - i, bytesPerPixel, hues + i);
}

}  // namespace plm_colour
