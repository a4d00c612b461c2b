/*
 * Describes section files one by one and ranks the resulting descriptors against a query. Failures
 * travel inside the result, with ok false and a message, not as exceptions. Each ranking builds
 * its own index, so nothing is kept between calls.
 */
#include "SimilarSearch.h"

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
  // A fresh result is returned on failure, so a partly filled descriptor is never passed on.
  if (!plm_shapesearch::describeSectionFile(path, result.descriptor, reason))
    return failedSearchDescriptor(path, reason);
  result.ok = true;
  return result;
}

std::vector<SimilarEntry> rankSimilar(const plm_shapesearch::SearchDescriptor& query,
                                      const std::vector<plm_shapesearch::SearchDescriptor>& candidates, std::size_t top,
                                      bool exactOrder) {
  plm_shapesearch::ShapeIndex index;
  index.reserve(candidates.size());
  // Maps index entries back to candidates. If the second of three is empty, this holds {0, 2}, and
  // a match on entry 1 is candidate 2.
  std::vector<std::size_t> candidateOfEntry;  // an empty descriptor is no entry
  for (std::size_t i = 0; i < candidates.size(); ++i)
    if (index.add(candidates[i])) candidateOfEntry.push_back(i);
  const std::size_t count = top == 0 ? index.size() : top;
  const plm_shapesearch::Ranking ranking =
      exactOrder ? plm_shapesearch::Ranking::MagnitudeOnly : plm_shapesearch::Ranking::PhaseAware;
  std::vector<SimilarEntry> result;
  for (const plm_shapesearch::Match& match : index.nearest(query, count, ranking))
    result.push_back({candidateOfEntry[match.entry], match.distance});
  return result;
}

}  // namespace plm_cli
