/*
 * Asks the compiler's CPU-detection builtin at run time, on x86 alone.
 */
#include "VyxCpuFeatures.h"

bool VyxProcessorHasAvx2() {
#if (defined(__x86_64__) || defined(__i386__)) && (defined(__GNUC__) || defined(__clang__))
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}
