/*
 * Describes section files and ranks candidates by their distance to a query.
 * searchDescriptorOfFile fills the descriptor and outline that rankSimilar reads from its query.
 * rankSimilar builds a new index on each call, takes the nearest entries, passes them through the
 * context stage when asked, and turns entry numbers back into candidate indices.
 */
#include "SimilarSearch.h"

#include <algorithm>

#include "ContextRanking.h"
#include "ShapeIndex.h"

namespace plm_cli {

FileSearchDescriptor failedSearchDescriptor(const std::string& path, const std::string& reason) {
  FileSearchDescriptor result;
  result.error = "cannot read image '" + path + "': " + reason;
  return result;
}

FileSearchDescriptor searchDescriptorOfFile(const std::string& path) {
  FileSearchDescriptor result;
  std::string reason;
  if (!plm_shapesearch::describeSectionFile(path, result.descriptor, reason))
    return failedSearchDescriptor(path, reason);
  // A missing outline is no error: only a failed descriptor makes the result not ok.
  plm_shapesearch::describeOutlineFile(path, result.outline);
  result.ok = true;
  return result;
}

std::vector<SimilarEntry> rankSimilar(const FileSearchDescriptor& query,
                                      const std::vector<plm_shapesearch::SearchDescriptor>& candidates,
                                      const std::vector<plm_shapesearch::OutlineDescriptor>& outlines, std::size_t top,
                                      plm_catalogue::SimilarStage stage) {
  plm_shapesearch::ShapeIndex index;
  index.reserve(candidates.size());
  std::vector<std::size_t> candidateOfEntry;  // an empty descriptor is no entry
  // Entries are numbered by successful adds, so a skipped candidate shifts all later ones: if the
  // second of three is empty, candidateOfEntry is {0, 2} and entry 1 means candidate 2.
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (index.add(candidates[i])) candidateOfEntry.push_back(i);
  const bool context = stage == plm_catalogue::SimilarStage::kContext;
  // For the context stage a small `top` is raised to kRerankDepth, and contextRanking gets the
  // real `top` below; 0 asks for the whole index.
  const std::size_t count = top == 0 ? index.size() : context ? std::max(top, plm_shapesearch::kRerankDepth) : top;
  const plm_shapesearch::Ranking ranking = stage == plm_catalogue::SimilarStage::kMagnitudes
                                               ? plm_shapesearch::Ranking::MagnitudeOnly
                                               : plm_shapesearch::Ranking::PhaseAware;
  std::vector<plm_shapesearch::Match> matches = index.nearest(query.descriptor, count, ranking);
  if (context) {
    std::vector<plm_shapesearch::SearchDescriptor> entryDescriptors;
    std::vector<plm_shapesearch::OutlineDescriptor> entryOutlines;
    entryDescriptors.reserve(candidateOfEntry.size());
    entryOutlines.reserve(candidateOfEntry.size());
    // Both lists must follow entry numbers, not candidate numbers, because the matches refer to
    // entries. A candidate beyond the end of `outlines` gets a default outline, which keeps the
    // lists equally long.
    for (std::size_t c : candidateOfEntry) {
      entryDescriptors.push_back(candidates[c]);
      entryOutlines.push_back(c < outlines.size() ? outlines[c] : plm_shapesearch::OutlineDescriptor());
    }
    plm_shapesearch::DescriptorListSource source(entryDescriptors, entryOutlines);
    matches = plm_shapesearch::contextRanking(query.descriptor, plm_shapesearch::outlineSpectrum(query.outline),
                                              matches, source, top);
  }
  std::vector<SimilarEntry> result;
  for (const plm_shapesearch::Match& match : matches) result.push_back({candidateOfEntry[match.entry], match.distance});
  return result;
}

}  // namespace plm_cli
