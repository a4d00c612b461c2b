// Hints for the large arrays a catalogue's searches read at random (its
// descriptors, its outlines): they change how fast the same bytes come, never
// which.
//
// adviseLargePages asks the system to back such an array with large pages
// where it can: each random read of an array of ordinary pages also misses
// the address cache (a million pictures' descriptors span some 200 000 of
// them), which took a tenth of the neighbour lists' CPU at a million. Where
// the system keeps large pages off (or is not Linux) nothing changes. Call
// it on memory not yet written (a vector just reserved): the pages are made
// large as they are first touched.
#ifndef PLM_SHAPESEARCH_MEMORY_HINTS_H
#define PLM_SHAPESEARCH_MEMORY_HINTS_H

#include <cstddef>
#include <cstdint>

namespace plm_shapesearch {

void adviseLargePages(void* at, std::size_t bytes);

// Asks for the cache lines of [at, at + bytes) ahead of their use: for a
// record picked at random, whose lines the processor cannot guess.
inline void prefetchBytes(const void* at, std::size_t bytes) {
  constexpr std::uintptr_t kCacheLine = 64;
  const auto first = reinterpret_cast<std::uintptr_t>(at) & ~(kCacheLine - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(at) + bytes;
  for (std::uintptr_t line = first; line < end; line += kCacheLine)
    __builtin_prefetch(reinterpret_cast<const void*>(line));
}

}  // namespace plm_shapesearch

#endif
