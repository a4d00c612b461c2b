#include "ShapeIndex.h"

#include <algorithm>
#include <queue>

#include "MemoryHints.h"
#include "ShapeDistance.h"

namespace plm_shapesearch {

namespace {

bool holdsOneDescriptor(const SearchDescriptor& d) {
  return d.magnitudes.size() == kSearchValueCount && d.coefficients.size() == kSearchValueCount;
}

// Nearer first; equal distances in the order the entries were added. A
// type of its own, not a function pointer, so that the heap and the sort
// compare inline.
struct NearerThan {
  bool operator()(const Match& a, const Match& b) const {
    return a.distance < b.distance || (a.distance == b.distance && a.entry < b.entry);
  }
};
constexpr NearerThan nearerThan{};

constexpr std::size_t kPrefetchRows = 8;

}  // namespace

void ShapeIndex::prefetchMagnitudes(std::size_t entry) const {
  if (entry < _count) prefetchBytes(_magnitudes.data() + entry * kSearchValueCount, kSearchValueCount * sizeof(float));
}

void ShapeIndex::reserve(std::size_t entries) {
  _magnitudes.reserve(entries * kSearchValueCount);
  _coefficients.reserve(entries * kSearchValueCount);
  adviseLargePages(_magnitudes.data(), _magnitudes.capacity() * sizeof(float));
  adviseLargePages(_coefficients.data(), _coefficients.capacity() * sizeof(std::complex<float>));
}

bool ShapeIndex::add(const SearchDescriptor& descriptor) {
  // A row of another length would shift every later entry off its multiple of kSearchValueCount,
  // so both lengths are checked before anything is appended.
  if (!holdsOneDescriptor(descriptor)) return false;
  _magnitudes.insert(_magnitudes.end(), descriptor.magnitudes.begin(), descriptor.magnitudes.end());
  _coefficients.insert(_coefficients.end(), descriptor.coefficients.begin(), descriptor.coefficients.end());
  ++_count;
  return true;
}

SearchDescriptor ShapeIndex::descriptorOf(std::size_t entry) const {
  SearchDescriptor descriptor;
  if (entry >= _count) return descriptor;
  const std::size_t offset = entry * kSearchValueCount;
  descriptor.magnitudes.assign(_magnitudes.begin() + static_cast<std::ptrdiff_t>(offset),
                               _magnitudes.begin() + static_cast<std::ptrdiff_t>(offset + kSearchValueCount));
  descriptor.coefficients.assign(_coefficients.begin() + static_cast<std::ptrdiff_t>(offset),
                                 _coefficients.begin() + static_cast<std::ptrdiff_t>(offset + kSearchValueCount));
  return descriptor;
}

// The `count` nearest by magnitude, kept in a bounded heap whose top is the
// farthest of them: one comparison for most entries.
std::vector<Match> ShapeIndex::nearestByMagnitude(const float* query, std::size_t count,
                                                  const std::vector<std::size_t>* among) const {
  const std::size_t rows = among ? among->size() : _count;
  count = std::min(count, rows);
  if (count == 0) return {};
  if (among) {
    // A shortlist (a few thousand entries picked from a large index, far
    // apart): every distance first, each entry's few cache lines asked for
    // some rows ahead and no branch on the results between the reads, then
    // the nearest picked from them. The same entries in the same order as
    // the heap below keeps: (distance, entry) orders them all.
    std::vector<Match> all;
    all.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
      if (i + kPrefetchRows < rows) prefetchMagnitudes((*among)[i + kPrefetchRows]);
      const std::size_t entry = (*among)[i];
      if (entry < _count)
        all.push_back({entry, magnitudeDistance(query, _magnitudes.data() + entry * kSearchValueCount)});
    }
    if (all.size() > count) {
      std::nth_element(all.begin(), all.begin() + static_cast<std::ptrdiff_t>(count), all.end(), nearerThan);
      all.resize(count);
    }
    std::sort(all.begin(), all.end(), nearerThan);
    return all;
  }
  std::priority_queue<Match, std::vector<Match>, NearerThan> kept;
  for (std::size_t i = 0; i < rows; ++i) {
    const std::size_t entry = i;
    const Match match{entry, magnitudeDistance(query, _magnitudes.data() + entry * kSearchValueCount)};
    if (kept.size() < count) {
      kept.push(match);
    } else if (nearerThan(match, kept.top())) {
      kept.pop();
      kept.push(match);
    }
  }
  std::vector<Match> result(kept.size());
  for (std::size_t i = result.size(); i-- > 0;) {
    result[i] = kept.top();
    kept.pop();
  }
  return result;
}

std::vector<Match> ShapeIndex::nearest(const SearchDescriptor& query, std::size_t count, Ranking ranking,
                                       std::size_t rerankDepth) const {
  if (!holdsOneDescriptor(query)) return {};
  if (ranking == Ranking::MagnitudeOnly) return nearestByMagnitude(query.magnitudes.data(), count);
  return rerank(query, nearestByMagnitude(query.magnitudes.data(), std::max(count, rerankDepth)), count);
}

std::vector<Match> ShapeIndex::nearestAmong(const SearchDescriptor& query, const std::vector<std::size_t>& entries,
                                            std::size_t count) const {
  if (!holdsOneDescriptor(query)) return {};
  return rerank(query, nearestByMagnitude(query.magnitudes.data(), std::max(count, kRerankDepth), &entries), count);
}

std::vector<Match> ShapeIndex::rerank(const SearchDescriptor& query, std::vector<Match> candidates,
                                      std::size_t count) const {
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    if (i + 1 < candidates.size() && candidates[i + 1].entry < _count) {
      const std::size_t next = candidates[i + 1].entry * kSearchValueCount;
      prefetchBytes(_magnitudes.data() + next, kSearchValueCount * sizeof(float));
      prefetchBytes(_coefficients.data() + next, kSearchValueCount * sizeof(std::complex<float>));
    }
    Match& candidate = candidates[i];
    const std::size_t offset = candidate.entry * kSearchValueCount;
    candidate.distance = phaseAwareDistance(query.magnitudes.data(), query.coefficients.data(),
                                            _magnitudes.data() + offset, _coefficients.data() + offset);
  }
  std::sort(candidates.begin(), candidates.end(), nearerThan);
  if (candidates.size() > count) candidates.resize(count);
  return candidates;
}

}  // namespace plm_shapesearch
