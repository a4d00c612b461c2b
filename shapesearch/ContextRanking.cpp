/*
 * Reorders candidate matches by how they connect to one another as well as by their distance from
 * the query. Control runs through contextRanking: it fuses shape and outline distances, adds
 * entries from stored lists, links the nodes, scores the graph and turns the scores into hits.
 * Nodes carries the state between these steps, and its node numbers index the edges, the scores
 * and the sort orders alike, so the node set must be complete before edges are built. What is read
 * about an entry comes through ContextSource, which may have stored lists or none.
 */
#include "ContextRanking.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <unordered_map>

#include "ShapeDistance.h"

namespace plm_shapesearch {

namespace {

// The median of the values that are not negative; 1 when there are none or
// it is 0 (all duplicates), so that dividing by it changes nothing.
double medianOf(std::vector<double> values) {
  // The test is negated so that NaN is dropped along with the negative markers; NaN would break
  // the ordering that nth_element relies on.
  values.erase(std::remove_if(values.begin(), values.end(), [](double v) { return !(v >= 0.0); }), values.end());
  if (values.empty()) return 1.0;
  // For an even number of values this is the upper of the two middle ones: 1, 2, 3, 4 gives index
  // 2 and so 3.
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  // An infinite median also becomes 1, since dividing by it would flatten finite distances to 0.
  return *middle > 0.0 && std::isfinite(*middle) ? *middle : 1.0;
}

FusedScale scaleOf(const std::vector<double>& shape, const std::vector<double>& outline) {
  return FusedScale{medianOf(shape), medianOf(outline)};
}

// The nodes of one query's graph: its candidates and the entries added from
// stored lists, with their distances to the query.
struct Nodes {
  // entries, fused and outlines run in parallel: one index is one node in all three.
  std::vector<std::size_t> entries;
  std::vector<double> fused;
  std::vector<OutlineSpectrum> outlines;
  std::unordered_map<std::size_t, std::size_t> nodeOf;  // entry to node

  void add(std::size_t entry, double distance, OutlineSpectrum outline) {
    // The size is read before the push, so it is the new node's own index. Callers must not add an
    // entry twice: emplace would keep the first index while the vectors still grew.
    nodeOf.emplace(entry, entries.size());
    entries.push_back(entry);
    fused.push_back(distance);
    outlines.push_back(std::move(outline));
  }
};

// Node i's nearest nodes, computed: its distances to every other node, fused
// in its own scale. Pair distances are kept, since both ends may need them.
class ComputedEdges {
 public:
  // Both tables are n by n with n taken now, so a node added later would shift the row offsets.
  // _outline takes its size from _shape, which therefore has to be declared first.
  ComputedEdges(const Nodes& nodes, ContextSource& source)
      : _nodes(nodes),
        _source(source),
        _shape(nodes.entries.size() * nodes.entries.size(), kUnknown),
        _outline(_shape.size(), kUnknown) {}

  std::vector<GraphEdge> of(std::size_t i) {
    const std::size_t n = _nodes.entries.size();
    // Node i's own slot stays at -1, which medianOf drops, so a zero distance to itself cannot
    // pull the median down.
    std::vector<double> shape(n, -1.0);
    std::vector<double> outline(n, -1.0);
    for (std::size_t j = 0; j < n; ++j) {
      if (j == i) continue;
      fill(i, j);
      shape[j] = _shape[i * n + j];
      outline[j] = _outline[i * n + j];
    }
    // The scale comes from row i alone, so the edge from i to j may differ in length from the edge
    // from j to i although the raw distances are shared.
    const FusedScale scale = scaleOf(shape, outline);
    std::vector<GraphEdge> edges;
    edges.reserve(n);
    for (std::size_t j = 0; j < n; ++j)
      if (j != i) edges.push_back({j, fusedDistance(shape[j], outline[j], scale)});
    return edges;
  }

 private:
  static constexpr double kUnknown = -2.0;
  void fill(std::size_t i, std::size_t j) {
    const std::size_t n = _nodes.entries.size();
    // Testing the shape table is enough, because both tables are filled together. The marker is -2
    // and not -1, to stay apart from the -1 used for an empty slot.
    if (_shape[i * n + j] != kUnknown) return;
    const double shape = _source.shapeDistance(_nodes.entries[i], _nodes.entries[j]);
    const double outline = outlineDistance(_nodes.outlines[i], _nodes.outlines[j]);
    // Writing both halves takes the distances as symmetric: the pair (2, 5) is measured once and
    // serves row 5 too.
    _shape[i * n + j] = _shape[j * n + i] = shape;
    _outline[i * n + j] = _outline[j * n + i] = outline;
  }

  const Nodes& _nodes;
  ContextSource& _source;
  std::vector<double> _shape;
  std::vector<double> _outline;
};

}  // namespace

// With scale 0.2 and 0.6, distances 0.4 and 0.3 give 2 + 0.5 * 0.5 = 2.25; with the outline
// missing the result is 2 + 0.5 * 1 = 2.5.
double fusedDistance(double shapeDistance, double outlineDistance, const FusedScale& scale) {
  const double outline = outlineDistance >= 0.0 ? outlineDistance / scale.outline : 1.0;
  return shapeDistance / scale.shape + kOutlineWeight * outline;
}

std::vector<std::optional<NeighbourList>> ContextSource::neighbourLists(const std::vector<std::size_t>& entries) {
  // One empty optional per entry, not an empty vector, because contextRanking indexes the result
  // by node.
  return std::vector<std::optional<NeighbourList>>(entries.size());
}

// The descriptors are held by reference and must outlive this object; the outlines are converted
// here and not needed afterwards.
DescriptorListSource::DescriptorListSource(const std::vector<SearchDescriptor>& descriptors,
                                           const std::vector<OutlineDescriptor>& outlines)
    : _descriptors(descriptors) {
  _spectra.reserve(outlines.size());
  for (const OutlineDescriptor& o : outlines) _spectra.push_back(outlineSpectrum(o));
}

std::vector<OutlineSpectrum> DescriptorListSource::outlines(const std::vector<std::size_t>& entries) {
  std::vector<OutlineSpectrum> found;
  found.reserve(entries.size());
  for (std::size_t e : entries) found.push_back(e < _spectra.size() ? _spectra[e] : OutlineSpectrum());
  return found;
}

double DescriptorListSource::shapeDistance(const SearchDescriptor& query, std::size_t entry) {
  return phaseAwareDistance(query, _descriptors[entry]);
}

double DescriptorListSource::shapeDistance(std::size_t a, std::size_t b) {
  return phaseAwareDistance(_descriptors[a], _descriptors[b]);
}

FusedCandidates fuseCandidates(const OutlineSpectrum& query, const std::vector<Match>& candidates,
                               ContextSource& source) {
  std::vector<std::size_t> entries;
  entries.reserve(candidates.size());
  for (const Match& m : candidates) entries.push_back(m.entry);
  std::vector<OutlineSpectrum> outlines = source.outlines(entries);
  // The outlines are measured before the next line moves them into the result.
  FusedCandidates fused = fuseDistances(candidates, outlineDistances(query, outlines));
  fused.outlines = std::move(outlines);
  return fused;
}

// outlineDistances must hold one value per candidate, as it is read by candidate index below.
FusedCandidates fuseDistances(const std::vector<Match>& candidates, std::vector<double> outlineDistances) {
  FusedCandidates fused;
  fused.entries.reserve(candidates.size());
  fused.shape.reserve(candidates.size());
  for (const Match& m : candidates) {
    fused.entries.push_back(m.entry);
    fused.shape.push_back(m.distance);
  }
  fused.outline = std::move(outlineDistances);
  // The medians need the whole set of distances, so fusing has to wait for a second loop.
  fused.scale = scaleOf(fused.shape, fused.outline);
  fused.fused.reserve(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i)
    fused.fused.push_back(fusedDistance(fused.shape[i], fused.outline[i], fused.scale));
  return fused;
}

NeighbourList neighbourListOf(const FusedCandidates& fused) {
  NeighbourList list;
  list.scale = fused.scale;
  std::vector<std::size_t> order(fused.entries.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  const std::size_t kept = std::min(order.size(), kNeighbourListLength);
  // Equal distances are ordered by entry number, so the list does not depend on the order in which
  // the candidates came.
  std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(kept), order.end(),
                    [&](std::size_t a, std::size_t b) {
                      return fused.fused[a] < fused.fused[b] ||
                             (fused.fused[a] == fused.fused[b] && fused.entries[a] < fused.entries[b]);
                    });
  for (std::size_t k = 0; k < kept; ++k)
    list.neighbours.push_back({fused.entries[order[k]], static_cast<float>(fused.fused[order[k]])});
  return list;
}

std::vector<Match> contextRanking(const SearchDescriptor& query, const OutlineSpectrum& queryOutline,
                                  const std::vector<Match>& candidates, ContextSource& source, std::size_t count,
                                  std::size_t excluded, const TransductionParameters& parameters) {
  const std::size_t head = std::min(candidates.size(), kRerankDepth);
  const std::vector<Match> first(candidates.begin(), candidates.begin() + static_cast<std::ptrdiff_t>(head));
  if (first.empty()) return {};
  FusedCandidates fused = fuseCandidates(queryOutline, first, source);

  Nodes nodes;
  nodes.entries.reserve(head + kExpandedNeighbours * kNeighbourListLength);
  nodes.fused.reserve(nodes.entries.capacity());
  nodes.outlines.reserve(nodes.entries.capacity());
  // Candidate i becomes node i, which the `node < head` test below relies on. The outlines are
  // moved out, so fused.outlines must not be read after this.
  for (std::size_t i = 0; i < head; ++i) nodes.add(fused.entries[i], fused.fused[i], std::move(fused.outlines[i]));
  // Step 2: the lists of the nearest add their entries, at the query's
  // distance in the same scale as the candidates'.
  std::vector<std::size_t> byFused(head);
  for (std::size_t i = 0; i < head; ++i) byFused[i] = i;
  std::stable_sort(byFused.begin(), byFused.end(),
                   [&](std::size_t a, std::size_t b) { return fused.fused[a] < fused.fused[b]; });
  const std::size_t nearestNode = byFused.front();
  {
    std::vector<std::size_t> expanded;
    for (std::size_t k = 0; k < std::min(kExpandedNeighbours, head); ++k) expanded.push_back(fused.entries[byFused[k]]);
    std::vector<std::size_t> added;
    for (const std::optional<NeighbourList>& list : source.neighbourLists(expanded)) {
      if (!list) continue;
      // Skips the query's own entry, existing nodes and entries already taken from another list,
      // so that nodes.add meets no duplicates.
      for (const StoredNeighbour& n : list->neighbours)
        if (n.entry != excluded && !nodes.nodeOf.count(n.entry) &&
            std::find(added.begin(), added.end(), n.entry) == added.end())
          added.push_back(n.entry);
    }
    const std::vector<OutlineSpectrum> outlines = source.outlines(added);
    const std::vector<double> outline = outlineDistances(queryOutline, outlines);
    for (std::size_t k = 0; k < added.size(); ++k) {
      const double shape = source.shapeDistance(query, added[k]);
      // The candidates' medians are reused, not recomputed, so old and new nodes stay comparable.
      nodes.add(added[k], fusedDistance(shape, outline[k], fused.scale), outlines[k]);
    }
  }

  // Step 3.
  const std::size_t n = nodes.entries.size();
  std::vector<std::vector<GraphEdge>> edges(n);
  const std::vector<std::optional<NeighbourList>> lists = source.neighbourLists(nodes.entries);
  ComputedEdges computed(nodes, source);
  for (std::size_t i = 0; i < n; ++i) {
    if (lists[i]) {
      for (const StoredNeighbour& s : lists[i]->neighbours) {
        const auto found = nodes.nodeOf.find(s.entry);
        // A stored neighbour outside the graph has no node to link to and is dropped, so a node
        // with a list can end up with few edges or none.
        if (found != nodes.nodeOf.end()) edges[i].push_back({found->second, s.distance});
      }
    } else {
      edges[i] = computed.of(i);
    }
  }

  // Step 4.
  const std::vector<double> scores = transductionScores(nodes.fused, edges, parameters);
  std::vector<std::size_t> order(n);
  for (std::size_t i = 0; i < n; ++i) order[i] = i;
  // Score ties fall back to the fused distance, then to the entry number, which makes the order
  // repeatable.
  std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
    if (scores[a] != scores[b]) return scores[a] > scores[b];
    if (nodes.fused[a] != nodes.fused[b]) return nodes.fused[a] < nodes.fused[b];
    return nodes.entries[a] < nodes.entries[b];
  });
  // Kept first: the nearest by fused distance, and any other as near (a
  // second copy of the same picture).
  const double nearest = fused.fused[nearestNode];
  // `node < head` must come first: fused.fused covers the candidates alone, and nodes added from
  // lists lie beyond its end.
  const auto keptEnd = std::stable_partition(
      order.begin(), order.end(), [&](std::size_t node) { return node < head && fused.fused[node] <= nearest; });
  const std::size_t kept = static_cast<std::size_t>(keptEnd - order.begin());
  std::sort(order.begin(), keptEnd, [&](std::size_t a, std::size_t b) { return nodes.entries[a] < nodes.entries[b]; });
  // The best score is taken among the hits that were not kept. If those score 0.6 and 0.3, they
  // get distances 0 and 0.5, whatever the kept hit scored.
  double best = 0.0;
  for (std::size_t i = kept; i < n; ++i) best = std::max(best, scores[order[i]]);
  std::vector<Match> hits;
  hits.reserve(candidates.size() + n - head);
  for (std::size_t i = 0; i < kept; ++i) hits.push_back({nodes.entries[order[i]], 0.0});
  for (std::size_t i = kept; i < n; ++i) {
    // When no remaining score is above 0, the share is 0 and these hits get distance 1.
    const double share = best > 0.0 ? std::min(1.0, scores[order[i]] / best) : 0.0;
    hits.push_back({nodes.entries[order[i]], 1.0 - share});
  }
  // A later candidate may already have entered the graph through a stored list; without this check
  // it would be reported twice.
  for (std::size_t i = head; i < candidates.size(); ++i)
    if (!nodes.nodeOf.count(candidates[i].entry)) hits.push_back({candidates[i].entry, 1.0});
  // The cut comes last, so the reported distances do not change with count.
  if (count > 0 && hits.size() > count) hits.resize(count);
  return hits;
}

}  // namespace plm_shapesearch
