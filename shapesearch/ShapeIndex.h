// Many search descriptors held for ranking against a query, in two passes:
//
//   plm_shapesearch::ShapeIndex index;
//   for (...) index.add(descriptor);          // entry i is the i-th added
//   for (const Match& m : index.nearest(query, 10)) ... m.entry, m.distance
//
// Phase-aware ranking (the default): the magnitude L1 distance picks the
// kRerankDepth nearest entries (or as many as asked for, if more), and the
// phase-aware distance of ShapeDistance.h (aligned, plus a share of the
// magnitude distance) orders those and is the distance reported. A shape whose
// magnitudes lie far from the query's cannot be near it after alignment either,
// so the first pass loses little; it keeps the second pass to some hundreds of
// alignments whatever the size of the index. Magnitude ranking orders every
// entry by the magnitude L1 distance alone, exactly: the first pass without the
// second.
//
// Cost, on one core: the first pass reads 284 bytes an entry, 12 to 15 ms
// for 1 000 000 entries, bound by memory bandwidth; the second about 0.5 ms
// for its 300 alignments (see bench/README.md). An entry takes 852 bytes of
// memory. Equal distances keep the order in which entries were added.
#ifndef PLM_SHAPESEARCH_SHAPE_INDEX_H
#define PLM_SHAPESEARCH_SHAPE_INDEX_H

#include <complex>
#include <cstddef>
#include <vector>

#include "SearchDescriptor.h"

namespace plm_shapesearch {

constexpr std::size_t kRerankDepth = 300;

enum class Ranking {
  PhaseAware,     // magnitudes first, then the nearest re-ranked by aligned
                  // distance
  MagnitudeOnly,  // magnitude L1 distance alone
};

struct Match {
  std::size_t entry;  // index in the order of add()
  double distance;    // aligned distance, or magnitude L1 distance for
                      // Ranking::MagnitudeOnly
};

class ShapeIndex {
 public:
  void reserve(std::size_t entries);
  // False, adding nothing, unless the descriptor holds kSearchValueCount
  // magnitudes and as many coefficients.
  bool add(const SearchDescriptor& descriptor);
  std::size_t size() const { return _count; }
  // Entry `entry`'s descriptor, as added (empty past the end): for the stages
  // after these passes (ContextRanking.h), which compare candidates with
  // each other.
  SearchDescriptor descriptorOf(std::size_t entry) const;
  // Its kSearchValueCount magnitudes in place, without a copy (null past the
  // end).
  const float* magnitudesOf(std::size_t entry) const {
    return entry < _count ? _magnitudes.data() + entry * kSearchValueCount : nullptr;
  }

  // The `count` entries nearest to the query, nearest first (fewer if the
  // index holds fewer). Empty for a query of the wrong size.
  std::vector<Match> nearest(const SearchDescriptor& query, std::size_t count, Ranking ranking = Ranking::PhaseAware,
                             std::size_t rerankDepth = kRerankDepth) const;
  // As nearest() ranks (PhaseAware), among `entries` alone (distinct, each
  // below size()): the candidates a first pass elsewhere chose, ranked in place
  // as the whole would rank them when they hold its nearest.
  std::vector<Match> nearestAmong(const SearchDescriptor& query, const std::vector<std::size_t>& entries,
                                  std::size_t count) const;

 private:
  // Every entry when `among` is null.
  std::vector<Match> nearestByMagnitude(const float* query, std::size_t count,
                                        const std::vector<std::size_t>* among = nullptr) const;
  std::vector<Match> rerank(const SearchDescriptor& query, std::vector<Match> candidates, std::size_t count) const;
  void prefetchMagnitudes(std::size_t entry) const;

  std::size_t _count = 0;
  std::vector<float> _magnitudes;                  // kSearchValueCount per entry
  std::vector<std::complex<float>> _coefficients;  // likewise
};

}  // namespace plm_shapesearch

#endif
