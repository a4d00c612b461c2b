// The context stage of `similar`: the candidates of the earlier passes
// (ShapeIndex.h: magnitudes, then phase-aware distance) ordered again by how
// they sit among each other, not only by how far each lies from the query.
//
//   std::vector<Match> first = index.nearest(query, kRerankDepth);   // the earlier passes
//   std::vector<Match> hits = contextRanking(query, outlineSpectrum(outline), first, source, 10);
//
// The steps:
//   1. the fused distance of the query to each candidate: the phase-aware
//      distance and the outline distance (OutlineDescriptor.h), each divided
//      by its median over the candidates, the outline weighted kOutlineWeight;
//   2. the stored neighbour lists of the kExpandedNeighbours nearest by fused
//      distance add their entries to the candidates (a class-mate the first
//      pass missed is often a near neighbour of one it found);
//   3. each candidate's nearest candidates: from its stored list when the
//      source trusts one, otherwise computed among the candidates;
//   4. graph transduction (GraphTransduction.h) over the query and the
//      candidates orders them; the candidate of smallest fused distance (and
//      any other at the same distance: copies) is kept first whatever its
//      score, so that a turned or mirrored copy of a catalogued shape still
//      finds its original first (diffusion alone pulls a whole class ahead
//      of a near duplicate).
// Candidates beyond the first kRerankDepth follow in their earlier order.
//
// Reported distances: 1 minus the candidate's score over the best score (0
// for the first hit, at most 1, in the order of the hits); 1 for the
// candidates the stage did not reach.
#ifndef PLM_SHAPESEARCH_CONTEXT_RANKING_H
#define PLM_SHAPESEARCH_CONTEXT_RANKING_H

#include <cstddef>
#include <optional>
#include <vector>

#include "GraphTransduction.h"
#include "OutlineDescriptor.h"
#include "SearchDescriptor.h"
#include "ShapeIndex.h"

namespace plm_shapesearch {

constexpr double kOutlineWeight = 0.5;
// Twice the graph's neighbours: room for the lists to stay right as
// pictures come and go between rebuilds.
constexpr std::size_t kNeighbourListLength = 20;
constexpr std::size_t kExpandedNeighbours = 10;

// What a fused distance was divided by: the medians over one query's
// candidates.
struct FusedScale {
  double shape = 1.0;
  double outline = 1.0;
};

// A missing outline distance (negative) counts as the median.
double fusedDistance(double shapeDistance, double outlineDistance, const FusedScale& scale);

struct StoredNeighbour {
  std::size_t entry;
  float distance;  // fused, in the list's own scale
};

// An entry's nearest entries by fused distance, nearest first, as `index`
// stores them, with the scale they were fused in.
struct NeighbourList {
  FusedScale scale;
  std::vector<StoredNeighbour> neighbours;  // at most kNeighbourListLength
};

// Where the stage reads what it needs of the candidates (entries as the
// index numbers them).
class ContextSource {
 public:
  virtual ~ContextSource() = default;
  // One per entry, in order; not valid for an entry without an outline.
  virtual std::vector<OutlineSpectrum> outlines(const std::vector<std::size_t>& entries) = 0;
  // Phase-aware distances (ShapeDistance.h).
  virtual double shapeDistance(const SearchDescriptor& query, std::size_t entry) = 0;
  virtual double shapeDistance(std::size_t a, std::size_t b) = 0;
  // The stored lists of the entries, in order; none for an entry whose list
  // is missing, damaged or stale. Without a store of lists: none at all.
  virtual std::vector<std::optional<NeighbourList>> neighbourLists(const std::vector<std::size_t>& entries);
};

// Descriptors held in memory, entry i the i-th of each list (an empty
// outline for a picture without one): the folder form of `similar`, which
// has no stored lists.
class DescriptorListSource : public ContextSource {
 public:
  DescriptorListSource(const std::vector<SearchDescriptor>& descriptors,
                       const std::vector<OutlineDescriptor>& outlines);
  std::vector<OutlineSpectrum> outlines(const std::vector<std::size_t>& entries) override;
  double shapeDistance(const SearchDescriptor& query, std::size_t entry) override;
  double shapeDistance(std::size_t a, std::size_t b) override;

 private:
  const std::vector<SearchDescriptor>& _descriptors;
  std::vector<OutlineSpectrum> _spectra;
};

// Step 1 for one query: the candidates' fused distances in the query's own
// scale, in the candidates' order.
struct FusedCandidates {
  std::vector<std::size_t> entries;
  std::vector<OutlineSpectrum> outlines;
  std::vector<double> shape;    // phase-aware
  std::vector<double> outline;  // negative where either has no outline
  FusedScale scale;
  std::vector<double> fused;
};
FusedCandidates fuseCandidates(const OutlineSpectrum& query, const std::vector<Match>& candidates,
                               ContextSource& source);
// The same from the outline distances (outlineDistance of the query's
// outline and each candidate's, in the candidates' order) where the caller
// has measured them; `outlines` is left empty.
FusedCandidates fuseDistances(const std::vector<Match>& candidates, std::vector<double> outlineDistances);

// The list `index` stores for an entry: its kNeighbourListLength nearest by
// fused distance among `fused` (its own candidates, itself left out).
NeighbourList neighbourListOf(const FusedCandidates& fused);

constexpr std::size_t kNoEntry = static_cast<std::size_t>(-1);

// `candidates`: the earlier passes' ranking, nearest first, without the
// query's own entry; `excluded`, that entry (if the index holds the query),
// is not added from stored lists either. The first `count` hits (0: all
// candidates).
std::vector<Match> contextRanking(const SearchDescriptor& query, const OutlineSpectrum& queryOutline,
                                  const std::vector<Match>& candidates, ContextSource& source, std::size_t count,
                                  std::size_t excluded = kNoEntry,
                                  const TransductionParameters& parameters = TransductionParameters());

}  // namespace plm_shapesearch

#endif
