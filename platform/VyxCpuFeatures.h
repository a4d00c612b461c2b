// Whether this processor runs the AVX2 kernels a build holds: the one check
// every layer with vector code makes, where it picks its kernel.
//
//   #if VYX_AVX2_KERNELS
//     if (VyxProcessorHasAvx2()) return <the AVX2 kernel>;
//   #endif
//     return <the portable kernel>;
//
// VYX_AVX2_KERNELS is 1 only in a target whose build compiles AVX2 kernels
// (plm_use_avx2_kernels in cmake/Simd.cmake: x86-64 with GCC or Clang).
// The host's own kernels ask through internal/CpuFeatures.h.
#ifndef VYX_CPU_FEATURES_H
#define VYX_CPU_FEATURES_H

#include "VyxHostExport.h"

#ifndef VYX_AVX2_KERNELS
#define VYX_AVX2_KERNELS 0
#endif

// Whether the processor has AVX2; false wherever the question cannot be
// asked (another processor, another compiler).
VYXHOST_API bool VyxProcessorHasAvx2();

#endif
