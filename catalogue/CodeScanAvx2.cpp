// Two rows at a time: each row's two 32-byte halves in one register each,
// the two rows' sums reduced together and their last 8 bytes compared in
// one 16-byte register. Compiled for x86-64 only, function by function for
// AVX2, so the rest of the catalogue runs on any processor.
#include <immintrin.h>

#include "CodeScanKernels.h"
#include "ShapeStore.h"

namespace plm_catalogue {

static_assert(kCodeBytes == 2 * 32 + 8, "a code is two 32-byte halves and 8 bytes");

namespace {

__attribute__((target("avx2"))) __m256i halfAt(const unsigned char* at) {
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(at));
}

__attribute__((target("avx2"))) __m128i tailAt(const unsigned char* at) {
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(at + 64));
}

}  // namespace

__attribute__((target("avx2"))) void codeDistancesAvx2(const unsigned char* code, const unsigned char* rows,
                                                       std::size_t count, std::uint16_t* out) {
  const __m256i first = halfAt(code);
  const __m256i second = halfAt(code + 32);
  const __m128i tail = tailAt(code);
  const __m128i tails = _mm_unpacklo_epi64(tail, tail);
  std::size_t i = 0;
  for (; i + 2 <= count; i += 2) {
    const unsigned char* a = rows + i * kCodeBytes;
    const unsigned char* b = a + kCodeBytes;
    const __m256i sumA = _mm256_add_epi64(_mm256_sad_epu8(first, halfAt(a)), _mm256_sad_epu8(second, halfAt(a + 32)));
    const __m256i sumB = _mm256_add_epi64(_mm256_sad_epu8(first, halfAt(b)), _mm256_sad_epu8(second, halfAt(b + 32)));
    // [a0 + a1, b0 + b1 | a2 + a3, b2 + b3], then the two lanes added.
    const __m256i pairs = _mm256_add_epi64(_mm256_unpacklo_epi64(sumA, sumB), _mm256_unpackhi_epi64(sumA, sumB));
    __m128i sums = _mm_add_epi64(_mm256_castsi256_si128(pairs), _mm256_extracti128_si256(pairs, 1));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(tails, _mm_unpacklo_epi64(tailAt(a), tailAt(b))));
    // A distance is at most 255 a byte: it fits the low 16 bits of its sum.
    out[i] = static_cast<std::uint16_t>(_mm_cvtsi128_si32(sums));
    out[i + 1] = static_cast<std::uint16_t>(_mm_extract_epi16(sums, 4));
  }
  if (i < count) {
    const unsigned char* a = rows + i * kCodeBytes;
    const __m256i sum = _mm256_add_epi64(_mm256_sad_epu8(first, halfAt(a)), _mm256_sad_epu8(second, halfAt(a + 32)));
    __m128i sums = _mm_add_epi64(_mm256_castsi256_si128(sum), _mm256_extracti128_si256(sum, 1));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(tail, tailAt(a)));
    sums = _mm_add_epi64(sums, _mm_unpackhi_epi64(sums, sums));
    out[i] = static_cast<std::uint16_t>(_mm_cvtsi128_si32(sums));
  }
}

}  // namespace plm_catalogue
