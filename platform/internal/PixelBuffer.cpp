#include "PixelBuffer.h"

#include <sys/mman.h>

#include <cstdlib>

namespace vyx_image {

namespace {

// The x86-64 and arm64 huge page; below it the advice cannot apply.
constexpr size_t kHugePageSize = size_t(2) << 20;

// Buffers worth keeping: from about glibc's default mmap threshold (below it
// the allocator keeps freed memory itself) up to a size whose keeping costs
// a thread little memory.
constexpr size_t kSmallestKept = size_t(64) << 10;
constexpr size_t kLargestKept = size_t(1) << 20;

// A kept buffer is reused for a request of at least half its size, so a
// thread never holds much more than it asks for.
constexpr size_t kReuseFactor = 2;

struct KeptBuffer {
  unsigned char* bytes = nullptr;
  size_t size = 0;

  ~KeptBuffer() { std::free(bytes); }
};

KeptBuffer& keptBuffer() {
  thread_local KeptBuffer kept;
  return kept;
}

unsigned char* takeKeptBuffer(size_t size) {
  KeptBuffer& kept = keptBuffer();
  if (!kept.bytes || kept.size < size || kept.size > size * kReuseFactor) return nullptr;
  unsigned char* bytes = kept.bytes;
  kept.bytes = nullptr;
  kept.size = 0;
  return bytes;
}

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
  if (size >= kSmallestKept && size <= kLargestKept) {
    if (unsigned char* bytes = takeKeptBuffer(size)) return bytes;
  }
  return static_cast<unsigned char*>(std::malloc(size));
}

void ReleasePixelBuffer(unsigned char* buffer, size_t size) {
  if (!buffer) return;
  if (size < kSmallestKept || size > kLargestKept) {
    std::free(buffer);
    return;
  }
  KeptBuffer& kept = keptBuffer();
  std::free(kept.bytes);
  kept.bytes = buffer;
  kept.size = size;
}

}  // namespace vyx_image
