#include "PixelBuffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace vyx_image {

namespace {

// The x86-64 and arm64 huge page; below it the advice cannot apply.
constexpr size_t kHugePageSize = size_t(2) << 20;

}  // namespace

unsigned char* AllocatePixelBuffer(size_t size) {
#ifdef MADV_HUGEPAGE
  if (size >= kHugePageSize) {
    // aligned_alloc wants a multiple of the alignment; the tail is unused.
    const size_t rounded = (size + kHugePageSize - 1) / kHugePageSize * kHugePageSize;
    void* buffer = std::aligned_alloc(kHugePageSize, rounded);
    // Advice only: a system without huge pages still has the buffer.
    if (buffer) madvise(buffer, rounded, MADV_HUGEPAGE);
    return static_cast<unsigned char*>(buffer);
  }
#endif
  return static_cast<unsigned char*>(std::malloc(size));
}

}  // namespace vyx_image
