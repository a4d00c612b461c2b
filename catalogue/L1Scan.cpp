// The choice of kernel, made once per scan: AVX2 where the build has it and
// the processor runs it, else the portable loop.
#include "L1Scan.h"

#include <cmath>

#include "L1ScanKernels.h"
#include "VyxCpuFeatures.h"

namespace plm_catalogue {

// A block holds kLanes rows with value d of all of them side by side, so value d of row l is at (b
// * dimensions + d) * lanes + l. With 8 lanes and 3 dimensions, value 1 of row 10 (block 1, lane
// 2) is blocks[34].
void l1ScanPortable(const float* blocks, std::size_t blockCount, std::size_t dimensions, const float* query,
                    float* distances) {
  constexpr std::size_t lanes = SignatureMatrix::kLanes;
  for (std::size_t b = 0; b < blockCount; ++b) {
    const float* block = blocks + b * dimensions * lanes;
    // Summed as floats in order of d: a wider sum or another order would round differently from
    // the AVX2 kernel.
    float sums[lanes] = {};
    for (std::size_t d = 0; d < dimensions; ++d) {
      const float q = query[d];
      const float* values = block + d * lanes;
      for (std::size_t l = 0; l < lanes; ++l) sums[l] += std::fabs(q - values[l]);
    }
    for (std::size_t l = 0; l < lanes; ++l) distances[b * lanes + l] = sums[l];
  }
}

bool avx2ScanAvailable() {
#if VYX_AVX2_KERNELS
  return VyxProcessorHasAvx2();
#else
  return false;
#endif
}

std::vector<float> l1Distances(const SignatureMatrix& matrix, const float* query, ScanKernel kernel) {
  std::vector<float> distances(matrix.blockCount() * SignatureMatrix::kLanes);
  if (distances.empty()) return distances;
#if VYX_AVX2_KERNELS
  // Stays inside the #if, as l1ScanAvx2 is declared only in builds with the AVX2 kernels.
  if (kernel == ScanKernel::kPreferred && avx2ScanAvailable()) {
    l1ScanAvx2(matrix.blocks(), matrix.blockCount(), matrix.dimensions(), query, distances.data());
    return distances;
  }
#else
  (void)kernel;
#endif
  l1ScanPortable(matrix.blocks(), matrix.blockCount(), matrix.dimensions(), query, distances.data());
  return distances;
}

}  // namespace plm_catalogue
