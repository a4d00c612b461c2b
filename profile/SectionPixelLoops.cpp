// The loops of the run fill that touch every pixel: classifying the raster
// into bit masks, and painting runs. Most of a fill's time goes here.
#include "SectionPixelLoops.h"

#include <algorithm>

#include "ProfileCanvas.h"
#include "internal/CpuFeatures.h"
#if VYX_SSE2_BASELINE
#include <emmintrin.h>
#endif
#if VYX_AVX2_KERNELS
#include "SectionPixelLoopsAvx2.h"
#endif

namespace plm_profile {

void classifyScalar(const unsigned int* pixels, int first, int width, const RowMasks& masks) {
  for (int column = first; column < width; ++column) {
    const unsigned int pixel = pixels[column];
    masks.add(column, pixel == kBlack || pixel == kWhite, pixel == kRed, pixel == kGreen);
  }
}

namespace {

#if VYX_SSE2_BASELINE
__m128i equalWords(__m128i pixels, unsigned int colour) {
  return _mm_cmpeq_epi32(pixels, _mm_set1_epi32(static_cast<int>(colour)));
}

// One bit per 32-bit lane of four comparison results, lanes of `a` lowest.
Word laneBits(__m128i a, __m128i b, __m128i c, __m128i d) {
  const __m128i bytes = _mm_packs_epi16(_mm_packs_epi32(a, b), _mm_packs_epi32(c, d));
  return static_cast<Word>(static_cast<unsigned>(_mm_movemask_epi8(bytes)));
}

__m128i paintedLanes(__m128i pixels) { return _mm_or_si128(equalWords(pixels, kBlack), equalWords(pixels, kWhite)); }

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
    const Word notGrey =
        ~laneBits(equalWords(a, kGrey), equalWords(b, kGrey), equalWords(c, kGrey), equalWords(d, kGrey)) & kGroupLanes;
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
    masks.add(column, laneBits(paintedLanes(four), none, none, none),
              laneBits(equalWords(four, kRed), none, none, none), laneBits(equalWords(four, kGreen), none, none, none));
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

#if !VYX_SSE2_BASELINE
void classifyRow(const unsigned int* pixels, int width, const RowMasks& masks) {
  classifyScalar(pixels, 0, width, masks);
}

void paintPixels(unsigned int* pixels, int count, unsigned int colour) { std::fill(pixels, pixels + count, colour); }
#endif

}  // namespace

PixelLoops pixelLoopsFor(FillVectors vectors) {
#if VYX_AVX2_KERNELS
  if (vectors == FillVectors::Widest && vyx_cpu::hasAvx2()) return PixelLoops{classifyRowAvx2, paintPixelsAvx2};
#else
  (void)vectors;
#endif
  return PixelLoops{classifyRow, paintPixels};
}

}  // namespace plm_profile
