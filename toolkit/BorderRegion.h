// The background of border mode: the pixels joined to the image border,
// through up, down, left and right neighbours, that are candidates (a colour
// near the border's dominant colour, or transparent).
//
// Found on runs, not pixels: each row's candidates become runs, sixteen
// pixels classified at a time; runs that overlap in neighbouring rows are
// joined with a union-find whose paths are halved as it goes. No recursion,
// memory of one record per run, time linear in the pixels.
#ifndef PLM_TOOLKIT_BORDER_REGION_H
#define PLM_TOOLKIT_BORDER_REGION_H

#include <cstdint>
#include <vector>

#include "PixelBlocks.h"
#include "Rgb8.h"

namespace plm_toolkit {

// The most frequent colour among the opaque border pixels, robust to noise:
// the densest cell of a 16-level grid, refined to the median of the pixels
// in and around that cell. False when no border pixel is opaque.
[[nodiscard]] bool dominantBorderColour(const unsigned char* pixels, int width, int height, int bytesPerPixel,
                                        Rgb8& colour);

// A run of candidate pixels [begin, end) of one row.
struct CandidateRun {
  int32_t row;
  int32_t begin;
  int32_t end;
  bool border;  // part of the border region
};

// The candidate runs of the picture, in row order, each marked whether it
// belongs to the border region. A pixel is a candidate when either
// classifier accepts it (`second` may be null).
std::vector<CandidateRun> borderRegionRuns(const unsigned char* pixels, int width, int height,
                                           const PixelClassifier& first, const PixelClassifier* second);

}  // namespace plm_toolkit

#endif
