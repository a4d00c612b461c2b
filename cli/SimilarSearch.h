// What `plmimage similar` compares: the search descriptors of section files
// (shapesearch/SearchDescriptor.h), ranked in two passes, or by magnitudes
// alone with --exact-order (shapesearch/ShapeIndex.h).
#ifndef PLM_CLI_SIMILAR_SEARCH_H
#define PLM_CLI_SIMILAR_SEARCH_H

#include <cstddef>
#include <string>
#include <vector>

#include "SearchDescriptor.h"

namespace plm_cli {

struct FileSearchDescriptor {
  bool ok = false;
  plm_shapesearch::SearchDescriptor descriptor;
  std::string error;  // when not ok: "cannot read image 'a.png': why"
};

FileSearchDescriptor searchDescriptorOfFile(const std::string& path);
FileSearchDescriptor failedSearchDescriptor(const std::string& path, const std::string& reason);

struct SimilarEntry {
  std::size_t candidate;  // index in `candidates`
  double distance;
};

// The `top` candidates nearest to the query (all of them for 0), nearest
// first; equal distances keep the candidates' order. Aligned distances of
// the nearest by magnitude, or with `exactOrder` the magnitude L1 distances
// of all.
std::vector<SimilarEntry> rankSimilar(const plm_shapesearch::SearchDescriptor& query,
                                      const std::vector<plm_shapesearch::SearchDescriptor>& candidates, std::size_t top,
                                      bool exactOrder);

}  // namespace plm_cli

#endif
