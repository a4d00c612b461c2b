// Internal: the two ways of filling a section raster.
//
// The stack walk is the fill as the profile defines it: a depth-first flood
// over 4-neighbours with an explicit stack of fixed capacity, which ends with
// a message when the stack fills up. The run fill paints the same pixels
// much faster, and is used whenever the stack walk provably cannot fill its
// stack (see fillSectionByRuns).
#ifndef PLM_PROFILE_SECTION_FILL_H
#define PLM_PROFILE_SECTION_FILL_H

namespace plm_profile {

// Printed once by a fill whose stack reaches its capacity.
constexpr const char* kStackFullMessage = "ERROR: max is reached, change it!!!\n";

// Entries of a fill's stack: four per pixel of the raster.
long long fillStackCapacity(int width, int height);

// One fill of `colour` (black or white) from (column, row), a pixel of the
// raster. A black fill stops at black, white and green; a white fill at
// black, white and red. Neighbours are pushed left, up, right, down, and the
// last pushed is examined first. When the stack holds `capacity` entries the
// message is printed and the fill ends, keeping what it painted. Returns the
// largest number of entries the stack held. A capacity below one holds not
// even the start entry: nothing is painted.
long long fillByStackWalk(unsigned int* pixels, int width, int height, int column, int row, unsigned int colour,
                          long long capacity);

// The filling of a section raster at least one pixel wide and high, as
// defined: white from the corner (0, 0), then, column by column and within a
// column row by row, a walk of black from every pixel that is still red and
// of white from every pixel that is still green, each walk with a stack of
// fillStackCapacity entries. Returns whether any walk filled its stack. The
// one reference for the run fill, in the tests and the fuzzers alike.
bool fillSectionByStackWalks(unsigned int* pixels, int width, int height);

// The same filling on bit masks: gives exactly the raster that
// fillSectionByStackWalks gives, and never prints. The pixel loops use AVX2 where the processor has it; Baseline keeps
// to the instructions every target has, so that tests can compare both.
enum class FillVectors { Widest, Baseline };
void fillSectionByRuns(unsigned int* pixels, int width, int height, FillVectors vectors = FillVectors::Widest);

}  // namespace plm_profile

#endif
