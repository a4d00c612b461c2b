// The kernels behind the shape store's scan of held codes (ShapeStore.cpp):
// the code distance (sum of absolute byte differences over kCodeBytes) of
// one query's code to each of `count` rows laid side by side.
#ifndef PLM_CATALOGUE_CODE_SCAN_KERNELS_H
#define PLM_CATALOGUE_CODE_SCAN_KERNELS_H

#include <cstddef>
#include <cstdint>

#include "VyxCpuFeatures.h"

namespace plm_catalogue {

#if VYX_AVX2_KERNELS
void codeDistancesAvx2(const unsigned char* code, const unsigned char* rows, std::size_t count, std::uint16_t* out);
#endif

}  // namespace plm_catalogue

#endif
