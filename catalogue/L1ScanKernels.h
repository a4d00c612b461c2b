// The kernels behind l1Distances (L1Scan.h): `blockCount` blocks of
// SignatureMatrix layout, distances written kLanes a block.
#ifndef PLM_CATALOGUE_L1_SCAN_KERNELS_H
#define PLM_CATALOGUE_L1_SCAN_KERNELS_H

#include <cstddef>

#include "VyxCpuFeatures.h"

namespace plm_catalogue {

void l1ScanPortable(const float* blocks, std::size_t blockCount, std::size_t dimensions, const float* query,
                    float* distances);
#if VYX_AVX2_KERNELS
void l1ScanAvx2(const float* blocks, std::size_t blockCount, std::size_t dimensions, const float* query,
                float* distances);
#endif

}  // namespace plm_catalogue

#endif
