// Asks the system to back a large array read at random (a catalogue's
// descriptors, its outlines) with large pages where it can. Each random read
// of such an array otherwise also misses the address cache, and a million
// pictures' descriptors span some 200 000 ordinary pages: a quarter of the
// neighbour lists' time at a million went to those walks. Only advice: the
// memory is the same and holds the same bytes either way, and where the
// system keeps large pages off (or is not Linux) nothing changes.
//
// Call it on memory not yet written (a vector just reserved): the pages are
// then made large as they are first touched.
#ifndef PLM_SHAPESEARCH_LARGE_PAGES_H
#define PLM_SHAPESEARCH_LARGE_PAGES_H

#include <cstddef>

namespace plm_shapesearch {

void adviseLargePages(const void* at, std::size_t bytes);

}  // namespace plm_shapesearch

#endif
