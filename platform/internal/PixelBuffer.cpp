#include "PixelBuffer.h"

#include <pthread.h>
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

// Plain thread-local values: a thread_local with a destructor is
// registered on its first use, and glibc ends the process when that
// registration finds no memory. The buffer is freed at the thread's end
// through a key, whose slot needs none.
struct KeptBuffer {
  unsigned char* bytes;
  size_t size;
};

thread_local KeptBuffer tKept = {nullptr, 0};

struct BufferKey {
  bool made;
  pthread_key_t key;
};

// Without a key (the process has used up its keys) nothing is kept.
const BufferKey& keptBufferKey() {
  static const BufferKey key = [] {
    BufferKey made = {};
    made.made = pthread_key_create(&made.key, [](void* bytes) { std::free(bytes); }) == 0;
    return made;
  }();
  return key;
}

KeptBuffer& keptBuffer() { return tKept; }

unsigned char* takeKeptBuffer(size_t size) {
  KeptBuffer& kept = keptBuffer();
  if (!kept.bytes || kept.size < size || kept.size > size * kReuseFactor) return nullptr;
  unsigned char* bytes = kept.bytes;
  kept.bytes = nullptr;
  kept.size = 0;
  pthread_setspecific(keptBufferKey().key, nullptr);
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
  // Without the key's slot the buffer would outlive the thread: not kept.
  if (!keptBufferKey().made || pthread_setspecific(keptBufferKey().key, buffer) != 0) {
    std::free(buffer);
    return;
  }
  std::free(kept.bytes);
  kept.bytes = buffer;
  kept.size = size;
}

}  // namespace vyx_image
