// Which vector kernels the build holds and whether this processor runs them.
// Every place with vector code chooses it the same way, in two rules:
//
// - Code beyond the baseline processor (AVX2) lives in a file of its own and
//   is chosen at run time, once, where the kernel is picked:
//
//     #if VYX_AVX2_KERNELS
//       if (vyx_cpu::hasAvx2()) return <the AVX2 kernel>;
//     #endif
//       return <the portable kernel>;
//
// - Code within the baseline the build targets (SSE2, which every x86-64
//   processor has) needs no check: VYX_SSE2_BASELINE chooses it at compile
//   time, with plain C++ (or GCC vector types) where it is 0.
//
// The build defines VYX_AVX2_KERNELS=1 only when it compiles for x86-64 with
// GCC or Clang (cmake/Simd.cmake); the AVX2 source files are compiled only
// then, function by function with target("avx2"), so the rest of the library
// keeps running on the baseline processor. Elsewhere only the portable
// kernels exist, and they give the same results. Layers that cannot see
// this folder (the catalogue) make the same check with VyxCpuFeatures.h,
// which this one asks.
#ifndef VYX_INTERNAL_CPU_FEATURES_H
#define VYX_INTERNAL_CPU_FEATURES_H

#include "VyxCpuFeatures.h"

#if defined(__SSE2__)
#define VYX_SSE2_BASELINE 1
#else
#define VYX_SSE2_BASELINE 0
#endif

namespace vyx_cpu {

// Whether the AVX2 kernels can run here: built in, and the processor has AVX2.
inline bool hasAvx2() {
#if VYX_AVX2_KERNELS
  return VyxProcessorHasAvx2();
#else
  return false;
#endif
}

}  // namespace vyx_cpu

#endif
