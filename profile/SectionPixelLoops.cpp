// The loops of the run fill that touch every pixel: classifying the raster
// into bit masks, and painting runs. Most of a fill's time goes here.
#include "SectionPixelLoops.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define PLM_PROFILE_AVX2_PATH 1
#include <immintrin.h>
#endif

#include "ProfileCanvas.h"

namespace plm_profile {

namespace {

void classifyScalar(const unsigned int* pixels, int first, int width, const RowMasks& masks) {
  for (int column = first; column < width; ++column) {
    const unsigned int pixel = pixels[column];
    masks.add(column, pixel == kBlack || pixel == kWhite, pixel == kRed, pixel == kGreen);
  }
}

#if defined(__SSE2__)
__m128i equalWords(__m128i pixels, unsigned int colour) {
  return _mm_cmpeq_epi32(pixels, _mm_set1_epi32(static_cast<int>(colour)));
}

// One bit per 32-bit lane of four comparison results, lanes of `a` lowest.
Word laneBits(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  return static_cast<Word>(static_cast<unsigned>(_mm_movemask_epi8(bytes)));
}

__m128i paintedLanes(__m128i pixels) {
  return _mm_or_si128(equalWords(pixels, kBlack), equalWords(pixels, kWhite));
}

// The classification reads every pixel of the raster and would dominate the
// cost of a fill. Sixteen pixels are compared at a time (a group never
// straddles two words), and a drawn raster is mostly unpainted grey, which
// needs no further comparison.
void classifyRow(const unsigned int* pixels, int width, const RowMasks& masks) {
  constexpr int kGroup = 16;
  constexpr Word kGroupLanes = 0xFFFF;
  constexpr int kLanes = 4;
  int column = 0;
  for (; column + kGroup <= width; column += kGroup) {
    const __m128i* group = reinterpret_cast<const __m128i*>(pixels + column);
    const __m128i a = _mm_loadu_si128(group), b = _mm_loadu_si128(group + 1);
    const __m128i c = _mm_loadu_si128(group + 2), d = _mm_loadu_si128(group + 3);
    const Word notGrey = ~laneBits(equalWords(a, kGrey), equalWords(b, kGrey), equalWords(c, kGrey),
                                   equalWords(d, kGrey)) & kGroupLanes;
    if (notGrey == 0) continue;
    // An outline crossing the group usually leaves one or two such pixels.
    const Word afterTwo = (notGrey & (notGrey - 1)) & ((notGrey & (notGrey - 1)) - 1);
    if (afterTwo == 0) {
      for (Word lanes = notGrey; lanes; lanes &= lanes - 1) {
        const int lane = column + lowestBit(lanes);
        classifyScalar(pixels, lane, lane + 1, masks);
      }
      continue;
    }
    masks.add(column, laneBits(paintedLanes(a), paintedLanes(b), paintedLanes(c), paintedLanes(d)),
              laneBits(equalWords(a, kRed), equalWords(b, kRed), equalWords(c, kRed), equalWords(d, kRed)),
              laneBits(equalWords(a, kGreen), equalWords(b, kGreen), equalWords(c, kGreen), equalWords(d, kGreen)));
  }
  const __m128i none = _mm_setzero_si128();
  for (; column + kLanes <= width; column += kLanes) {
    const __m128i four = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels + column));
    if (_mm_movemask_epi8(equalWords(four, kGrey)) == 0xFFFF) continue;
    masks.add(column, laneBits(paintedLanes(four), none, none, none), laneBits(equalWords(four, kRed), none, none, none),
              laneBits(equalWords(four, kGreen), none, none, none));
  }
  classifyScalar(pixels, column, width, masks);
}

void paintPixels(unsigned int* pixels, int count, unsigned int colour) {
  const __m128i four = _mm_set1_epi32(static_cast<int>(colour));
  int i = 0;
  for (; i + 4 <= count; i += 4) _mm_storeu_si128(reinterpret_cast<__m128i*>(pixels + i), four);
  for (; i < count; ++i) pixels[i] = colour;
}
#endif

#if defined(PLM_PROFILE_AVX2_PATH)
// The same two loops eight pixels per instruction, for processors with AVX2;
// chosen at run time since the library is built for the baseline processor.
__attribute__((target("avx2"))) __m256i equalWords8(__m256i pixels, unsigned int colour) {
  return _mm256_cmpeq_epi32(pixels, _mm256_set1_epi32(static_cast<int>(colour)));
}

__attribute__((target("avx2"))) Word laneBits8(__m256i lanes) {
  return static_cast<Word>(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes))));
}

__attribute__((target("avx2"))) void classifyRowAvx2(const unsigned int* pixels, int width, const RowMasks& masks) {
  constexpr int kGroup = 32;
  constexpr int kLanes = 8;
  int column = 0;
  for (; column + kGroup <= width; column += kGroup) {
    const __m256i* group = reinterpret_cast<const __m256i*>(pixels + column);
    const __m256i v[4] = {_mm256_loadu_si256(group), _mm256_loadu_si256(group + 1), _mm256_loadu_si256(group + 2),
                          _mm256_loadu_si256(group + 3)};
    const __m256i grey = _mm256_and_si256(_mm256_and_si256(equalWords8(v[0], kGrey), equalWords8(v[1], kGrey)),
                                          _mm256_and_si256(equalWords8(v[2], kGrey), equalWords8(v[3], kGrey)));
    if (laneBits8(grey) == 0xFF) continue;
    Word painted = 0, red = 0, green = 0;
    for (int i = 0; i < 4; ++i) {
      const __m256i black = equalWords8(v[i], kBlack);
      painted |= laneBits8(_mm256_or_si256(black, equalWords8(v[i], kWhite))) << (kLanes * i);
      red |= laneBits8(equalWords8(v[i], kRed)) << (kLanes * i);
      green |= laneBits8(equalWords8(v[i], kGreen)) << (kLanes * i);
    }
    masks.add(column, painted, red, green);
  }
  for (; column + kLanes <= width; column += kLanes) {
    const __m256i eight = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(pixels + column));
    if (laneBits8(equalWords8(eight, kGrey)) == 0xFF) continue;
    masks.add(column, laneBits8(_mm256_or_si256(equalWords8(eight, kBlack), equalWords8(eight, kWhite))),
              laneBits8(equalWords8(eight, kRed)), laneBits8(equalWords8(eight, kGreen)));
  }
  classifyScalar(pixels, column, width, masks);
}

__attribute__((target("avx2"))) void paintPixelsAvx2(unsigned int* pixels, int count, unsigned int colour) {
  const __m256i eight = _mm256_set1_epi32(static_cast<int>(colour));
  int i = 0;
  for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), eight);
  for (; i < count; ++i) pixels[i] = colour;
}
#endif

#if !defined(__SSE2__)
void classifyRow(const unsigned int* pixels, int width, const RowMasks& masks) {
  classifyScalar(pixels, 0, width, masks);
}

void paintPixels(unsigned int* pixels, int count, unsigned int colour) { std::fill(pixels, pixels + count, colour); }
#endif

}  // namespace

PixelLoops pixelLoopsFor(FillVectors vectors) {
#if defined(PLM_PROFILE_AVX2_PATH)
  if (vectors == FillVectors::Widest && __builtin_cpu_supports("avx2")) return PixelLoops{classifyRowAvx2, paintPixelsAvx2};
#else
  (void)vectors;
#endif
  return PixelLoops{classifyRow, paintPixels};
}

}  // namespace plm_profile
