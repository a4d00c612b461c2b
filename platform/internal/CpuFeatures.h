// Which vector kernels the build holds and whether this processor runs them.
// Every place with a vector kernel chooses it the same way:
//
//   #if VYX_AVX2_KERNELS
//     if (vyx_cpu::hasAvx2()) return <the AVX2 kernel>;
//   #endif
//     return <the portable kernel>;
//
// The build defines VYX_AVX2_KERNELS=1 only when it compiles for x86-64 with
// GCC or Clang (cmake/Simd.cmake); the AVX2 source files are compiled only
// then, function by function with target("avx2"), so the rest of the library
// keeps running on the baseline processor. Elsewhere only the portable
// kernels exist, and they give the same results.
#ifndef VYX_INTERNAL_CPU_FEATURES_H
#define VYX_INTERNAL_CPU_FEATURES_H

#ifndef VYX_AVX2_KERNELS
#define VYX_AVX2_KERNELS 0
#endif

namespace vyx_cpu {

// Whether the AVX2 kernels can run here: built in, and the processor has AVX2.
inline bool hasAvx2() {
#if VYX_AVX2_KERNELS
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace vyx_cpu

#endif
