// The two pixel loops of SectionPixelLoops.cpp eight pixels per instruction,
// for processors with AVX2; compiled for AVX2 function by function, so the
// rest of the library keeps running on the baseline processor.
#include "SectionPixelLoopsAvx2.h"

#include <immintrin.h>

#include "ProfileCanvas.h"

namespace plm_profile {

namespace {

// Both loops work in shrinking steps, so that nothing is read or written past the end of the row
// or run: whole vectors first, then single pixels. A comparison leaves each lane all ones or all
// zeros, and laneBits8 packs that into one bit per pixel for the row's masks.
__attribute__((target("avx2"))) __m256i equalWords8(__m256i pixels, unsigned int colour) {
  return _mm256_cmpeq_epi32(pixels, _mm256_set1_epi32(static_cast<int>(colour)));
}

// Takes the top bit of each lane, lane 0 lowest: matches in lanes 0 and 3 give 0x09.
__attribute__((target("avx2"))) Word laneBits8(__m256i lanes) {
  return static_cast<Word>(static_cast<unsigned>(_mm256_movemask_ps(_mm256_castsi256_ps(lanes))));
}

}  // namespace

__attribute__((target("avx2"))) void classifyRowAvx2(const unsigned int* pixels, int width, const RowMasks& masks) {
  constexpr int kGroup = 32;
  constexpr int kLanes = 8;
  int column = 0;
  // Columns advance from 0 in 32s, so a group fills exactly half a mask word, as masks.add
  // requires.
  for (; column + kGroup <= width; column += kGroup) {
    const __m256i* group = reinterpret_cast<const __m256i*>(pixels + column);
    const __m256i v[4] = {_mm256_loadu_si256(group), _mm256_loadu_si256(group + 1), _mm256_loadu_si256(group + 2),
                          _mm256_loadu_si256(group + 3)};
    // A lane stays set only if it is grey in all four vectors, so one test covers 32 pixels.
    const __m256i grey = _mm256_and_si256(_mm256_and_si256(equalWords8(v[0], kGrey), equalWords8(v[1], kGrey)),
                                          _mm256_and_si256(equalWords8(v[2], kGrey), equalWords8(v[3], kGrey)));
    // Grey sets no bit in any mask, so the group can be skipped.
    if (laneBits8(grey) == 0xFF) continue;
    Word painted = 0, red = 0, green = 0;
    for (int i = 0; i < 4; ++i) {
      const __m256i black = equalWords8(v[i], kBlack);
      // Pixel 19 of the group is lane 3 of v[2], hence bit 3 + 16.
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
  // At most seven pixels remain: width 45 leaves columns 40 to 44.
  classifyScalar(pixels, column, width, masks);
}

__attribute__((target("avx2"))) void paintPixelsAvx2(unsigned int* pixels, int count, unsigned int colour) {
  const __m256i eight = _mm256_set1_epi32(static_cast<int>(colour));
  int i = 0;
  // The store is unaligned because a run may start at any column.
  for (; i + 8 <= count; i += 8) _mm256_storeu_si256(reinterpret_cast<__m256i*>(pixels + i), eight);
  for (; i < count; ++i) pixels[i] = colour;
}

}  // namespace plm_profile
