// Internal: the run fill's pixel loops for processors with AVX2 (contracts of
// PixelLoops, SectionPixelLoops.h). Built only where VYX_AVX2_KERNELS is 1 and
// called only when vyx_cpu::hasAvx2().
#ifndef PLM_PROFILE_SECTION_PIXEL_LOOPS_AVX2_H
#define PLM_PROFILE_SECTION_PIXEL_LOOPS_AVX2_H

#include "SectionPixelLoops.h"

namespace plm_profile {

void classifyRowAvx2(const unsigned int* pixels, int width, const RowMasks& masks);
void paintPixelsAvx2(unsigned int* pixels, int count, unsigned int colour);

}  // namespace plm_profile

#endif
