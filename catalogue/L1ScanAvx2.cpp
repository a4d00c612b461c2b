// Eight rows at once: one 256-bit register holds value d of a block's rows.
// Compiled for x86-64 only, function by function for AVX2, so the rest of
// the catalogue runs on any processor.
#include <immintrin.h>

#include "L1ScanKernels.h"
#include "SignatureMatrix.h"

namespace plm_catalogue {

static_assert(SignatureMatrix::kLanes == 8, "one AVX register of floats per block and value");

__attribute__((target("avx2"))) void l1ScanAvx2(const float* blocks, std::size_t blockCount, std::size_t dimensions,
                                                const float* query, float* distances) {
  const __m256 magnitude = _mm256_castsi256_ps(_mm256_set1_epi32(0x7fffffff));
  std::size_t b = 0;
  // Two blocks a round keep two independent chains of additions going.
  for (; b + 2 <= blockCount; b += 2) {
    const float* first = blocks + b * dimensions * 8;
    const float* second = first + dimensions * 8;
    __m256 sumFirst = _mm256_setzero_ps();
    __m256 sumSecond = _mm256_setzero_ps();
    for (std::size_t d = 0; d < dimensions; ++d) {
      const __m256 q = _mm256_broadcast_ss(query + d);
      sumFirst = _mm256_add_ps(sumFirst, _mm256_and_ps(_mm256_sub_ps(q, _mm256_loadu_ps(first + d * 8)), magnitude));
      sumSecond = _mm256_add_ps(sumSecond, _mm256_and_ps(_mm256_sub_ps(q, _mm256_loadu_ps(second + d * 8)), magnitude));
    }
    _mm256_storeu_ps(distances + b * 8, sumFirst);
    _mm256_storeu_ps(distances + (b + 1) * 8, sumSecond);
  }
  for (; b < blockCount; ++b) {
    const float* block = blocks + b * dimensions * 8;
    __m256 sum = _mm256_setzero_ps();
    for (std::size_t d = 0; d < dimensions; ++d) {
      const __m256 q = _mm256_broadcast_ss(query + d);
      sum = _mm256_add_ps(sum, _mm256_and_ps(_mm256_sub_ps(q, _mm256_loadu_ps(block + d * 8)), magnitude));
    }
    _mm256_storeu_ps(distances + b * 8, sum);
  }
}

}  // namespace plm_catalogue
