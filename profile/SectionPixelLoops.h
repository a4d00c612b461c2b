// Internal: the loops of the run fill that touch every pixel, in the widest
// vector form the processor allows.
#ifndef PLM_PROFILE_SECTION_PIXEL_LOOPS_H
#define PLM_PROFILE_SECTION_PIXEL_LOOPS_H

#include <cstdint>

#include "SectionFill.h"

namespace plm_profile {

using Word = std::uint64_t;
constexpr int kWordBits = 64;
constexpr Word kAllBits = ~Word(0);

inline int lowestBit(Word word) { return __builtin_ctzll(word); }
inline int highestBit(Word word) { return kWordBits - 1 - __builtin_clzll(word); }

// One row of the raster as bit masks: which pixels are black or white
// (painted), red, green. Bit x % 64 of word x / 64 stands for column x.
struct RowMasks {
  Word* painted;
  Word* red;
  Word* green;

  // Adds the bits of pixels column, column + 1, ...; the group must not
  // cross a word boundary.
  void add(int column, Word paintedBits, Word redBits, Word greenBits) const {
    const int word = column / kWordBits;
    const int shift = column % kWordBits;
    painted[word] |= paintedBits << shift;
    red[word] |= redBits << shift;
    green[word] |= greenBits << shift;
  }
};

struct PixelLoops {
  // ORs the classes of a row's pixels into `masks`, which start cleared.
  void (*classifyRow)(const unsigned int* pixels, int width, const RowMasks& masks);
  void (*paintPixels)(unsigned int* pixels, int count, unsigned int colour);
};

PixelLoops pixelLoopsFor(FillVectors vectors);

// The plain loop over columns [first, width) of a row; the vector loops
// finish each row with it.
void classifyScalar(const unsigned int* pixels, int first, int width, const RowMasks& masks);

}  // namespace plm_profile

#endif
