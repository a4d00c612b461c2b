# The AVX2 kernels exist for x86-64 only: their sources are added to a target,
# and VYX_AVX2_KERNELS=1 tells the code they are there (see
# platform/internal/CpuFeatures.h), only when PLM_AVX2_KERNELS is on. Any
# other processor gets the portable kernels alone. -DPLM_AVX2_KERNELS=OFF
# builds an x86-64 library without them, as an arm64 build would be.
if(NOT DEFINED PLM_AVX2_KERNELS)
  if(CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64|amd64)$" AND CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang")
    set(PLM_AVX2_KERNELS ON)
  else()
    set(PLM_AVX2_KERNELS OFF)
  endif()
endif()
message(STATUS "AVX2 kernels: ${PLM_AVX2_KERNELS} (${CMAKE_SYSTEM_PROCESSOR})")

# plm_use_avx2_kernels(target): tells target's sources whether the AVX2 kernels are built.
function(plm_use_avx2_kernels target)
  if(PLM_AVX2_KERNELS)
    target_compile_definitions(${target} PRIVATE VYX_AVX2_KERNELS=1)
  endif()
endfunction()
