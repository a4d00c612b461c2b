// The section shapes of the shape search and catalogue benchmarks: stars
// drawn as sections, their search descriptors, and entries made from those
// with every value scaled by its own random factor, so that a large index
// holds realistic magnitudes and no two entries alike.
#ifndef PLM_BENCH_SHAPE_INPUTS_H
#define PLM_BENCH_SHAPE_INPUTS_H

#include <random>
#include <vector>

#include "PLMImageProfile.h"
#include "SearchDescriptor.h"

namespace plm_bench {

// A star of `points` points between radii 1 and `inner`, turned by `phase`
// radians, framed, drawn and filled on `profile` as the section command does.
void drawStarSection(PLMImageProfile& profile, int points, double inner, double phase);

// The section words (kSectionSide square) of eight stars, of 3 to 10 points.
const std::vector<std::vector<unsigned int>>& starSectionWords();

// The search descriptors of those stars.
const std::vector<plm_shapesearch::SearchDescriptor>& starDescriptors();

// `base` with each magnitude and its coefficient scaled by a factor drawn
// from [0.7, 1.3].
plm_shapesearch::SearchDescriptor variedDescriptor(const plm_shapesearch::SearchDescriptor& base, std::mt19937& random);

}  // namespace plm_bench

#endif
