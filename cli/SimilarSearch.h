// What `plmimage similar` compares: the search descriptors and outlines of
// section files (shapesearch/SearchDescriptor.h, OutlineDescriptor.h),
// ranked in two passes (shapesearch/ShapeIndex.h) and then by the context
// stage (shapesearch/ContextRanking.h), the folder's files its whole
// catalogue: with no stored neighbour lists, it compares the candidates with
// each other. --rank stops after an earlier stage.
#ifndef PLM_CLI_SIMILAR_SEARCH_H
#define PLM_CLI_SIMILAR_SEARCH_H

#include <cstddef>
#include <string>
#include <vector>

#include "OutlineDescriptor.h"
#include "SearchDescriptor.h"
#include "SectionSearch.h"

namespace plm_cli {

struct FileSearchDescriptor {
  bool ok = false;
  plm_shapesearch::SearchDescriptor descriptor;
  plm_shapesearch::OutlineDescriptor outline;  // empty when the picture has none
  std::string error;                           // when not ok: "cannot read image 'a.png': why"
};

FileSearchDescriptor searchDescriptorOfFile(const std::string& path);
FileSearchDescriptor failedSearchDescriptor(const std::string& path, const std::string& reason);

struct SimilarEntry {
  std::size_t candidate;  // index in `candidates`
  double distance;
};

// The `top` candidates nearest to the query (all of them for 0), nearest
// first; equal distances keep the candidates' order. The distances of the
// last stage that ran: the magnitude L1 distances of all (kMagnitudes), the
// phase-aware distances of the nearest by magnitude (kAligned), or the
// context stage's (kContext). `outlines` go with `candidates`.
std::vector<SimilarEntry> rankSimilar(const FileSearchDescriptor& query,
                                      const std::vector<plm_shapesearch::SearchDescriptor>& candidates,
                                      const std::vector<plm_shapesearch::OutlineDescriptor>& outlines, std::size_t top,
                                      plm_catalogue::SimilarStage stage);

}  // namespace plm_cli

#endif
