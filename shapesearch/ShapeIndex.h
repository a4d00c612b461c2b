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
//
// An index may also view entries held elsewhere (a file mapped into memory,
// catalogue/ShapeStore.h) with a shortlist that proposes, for the first pass,
// the few thousand entries worth an exact magnitude distance: the first pass
// then reads those entries only, and the second is the same as above.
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

// Proposes the entries that the first pass measures exactly: those likely
// to be among the `count` nearest to `query` by magnitude L1 distance, more
// than `count` of them (every entry of the index when it holds few more).
class CandidateShortlist {
 public:
  virtual ~CandidateShortlist() = default;
  virtual std::vector<std::size_t> shortlist(const float* query, std::size_t count) const = 0;
};

class ShapeIndex {
 public:
  void reserve(std::size_t entries);
  // False, adding nothing, unless the descriptor holds kSearchValueCount
  // magnitudes and as many coefficients; false as well for a viewing index.
  bool add(const SearchDescriptor& descriptor);
  // Views `count` entries held elsewhere (kSearchValueCount magnitudes and
  // coefficients each, entry after entry), which must outlive the index, in
  // place of its own. With a shortlist, the first pass of PhaseAware
  // ranking measures only the entries it proposes; MagnitudeOnly ranking
  // stays exact and measures every entry.
  void view(const float* magnitudes, const std::complex<float>* coefficients, std::size_t count,
            const CandidateShortlist* shortlist);
  std::size_t size() const { return _count; }

  // The `count` entries nearest to the query, nearest first (fewer if the
  // index holds fewer). Empty for a query of the wrong size.
  std::vector<Match> nearest(const SearchDescriptor& query, std::size_t count, Ranking ranking = Ranking::PhaseAware,
                             std::size_t rerankDepth = kRerankDepth) const;

 private:
  std::vector<Match> nearestByMagnitude(const float* query, std::size_t count, bool everyEntry) const;
  const float* magnitudesAt(std::size_t entry) const { return _viewMagnitudes + entry * kSearchValueCount; }
  const std::complex<float>* coefficientsAt(std::size_t entry) const {
    return _viewCoefficients + entry * kSearchValueCount;
  }

  std::size_t _count = 0;
  // The entries: this index's own vectors, or those viewed.
  const float* _viewMagnitudes = nullptr;
  const std::complex<float>* _viewCoefficients = nullptr;
  const CandidateShortlist* _shortlist = nullptr;
  bool _viewing = false;
  std::vector<float> _magnitudes;                  // kSearchValueCount per entry
  std::vector<std::complex<float>> _coefficients;  // likewise
};

}  // namespace plm_shapesearch

#endif
