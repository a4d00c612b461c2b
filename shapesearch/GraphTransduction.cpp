/*
 * Scores candidates by a random walk over a neighbour graph. The query's distances and the
 * candidates' own edge lists are cut to the nearest few, turned into local scales, then into a
 * symmetric weight matrix whose rows are normalised. The nonzero weights are packed by row, and
 * the walk repeats on them with the query held at 1. The steps must run in that order, since a
 * weight needs the scales of both its ends.
 */
#include "GraphTransduction.h"

#include <algorithm>
#include <cmath>

namespace plm_shapesearch {

namespace {

// The nearest `count` edges of a node, nearest first; equal distances by node.
std::vector<GraphEdge> nearestEdges(std::vector<GraphEdge> edges, std::size_t count) {
  std::sort(edges.begin(), edges.end(), [](const GraphEdge& a, const GraphEdge& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.node < b.node);
  });
  if (edges.size() > count) edges.resize(count);
  return edges;
}

// A scale of 0 (duplicates) would make every other weight vanish.
double localScale(const std::vector<GraphEdge>& nearest, std::size_t scaleNeighbour) {
  if (nearest.empty()) return 1.0;
  // Rank to index: rank 5 of 10 edges reads index 4, and of only 3 edges the last, index 2. Rank 0
  // reads index 0 instead of wrapping below zero.
  const std::size_t at = std::min(scaleNeighbour, nearest.size()) - (scaleNeighbour > 0 ? 1 : 0);
  const double scale = nearest[at].distance;
  return scale > 0.0 && std::isfinite(scale) ? scale : 1.0;
}

}  // namespace

std::vector<double> transductionScores(const std::vector<double>& queryDistances,
                                       const std::vector<std::vector<GraphEdge>>& edges,
                                       const TransductionParameters& parameters) {
  const std::size_t n = queryDistances.size();
  const std::size_t nodes = n + 1;
  // Node 0 is the query, candidate i node i + 1.
  std::vector<std::vector<GraphEdge>> nearest(nodes);
  {
    std::vector<GraphEdge> fromQuery;
    fromQuery.reserve(n);
    for (std::size_t i = 0; i < n; ++i) fromQuery.push_back({i + 1, queryDistances[i]});
    // Candidate lists hold only candidates, so these edges are the query's only links to the
    // graph.
    nearest[0] = nearestEdges(std::move(fromQuery), parameters.neighbours);
  }
  for (std::size_t i = 0; i < n && i < edges.size(); ++i) {
    std::vector<GraphEdge> own;
    own.reserve(edges[i].size());
    for (const GraphEdge& e : edges[i])
      if (e.node < n && e.node != i && std::isfinite(e.distance)) own.push_back({e.node + 1, e.distance});
    nearest[i + 1] = nearestEdges(std::move(own), parameters.neighbours);
  }
  std::vector<double> scale(nodes);
  for (std::size_t u = 0; u < nodes; ++u) scale[u] = localScale(nearest[u], parameters.scaleNeighbour);

  // Made dense (a few hundred nodes), so that the two directions of an
  // edge meet in one place.
  std::vector<double> weight(nodes * nodes, 0.0);
  for (std::size_t u = 0; u < nodes; ++u)
    for (const GraphEdge& e : nearest[u]) {
      // With distance 1 and scales 1 and 4 the weight is exp(-1/4), about 0.78.
      const double w = std::exp(-e.distance * e.distance / (scale[u] * scale[e.node]));
      double& forward = weight[u * nodes + e.node];
      double& backward = weight[e.node * nodes + u];
      forward = std::max(forward, w);
      backward = std::max(backward, w);
    }
  for (std::size_t u = 0; u < nodes; ++u) {
    double sum = 0.0;
    for (std::size_t v = 0; v < nodes; ++v) sum += weight[u * nodes + v];
    // A row without weights stays zero, avoiding 0/0, and its candidate scores 0.
    if (sum > 0.0)
      for (std::size_t v = 0; v < nodes; ++v) weight[u * nodes + v] /= sum;
  }

  // Each row holds at most twice `neighbours` weights: the walk runs on
  // those alone.
  std::vector<std::size_t> rowStart(nodes + 1, 0);
  // Row u occupies entries rowStart[u] up to, not including, rowStart[u + 1].
  std::vector<std::size_t> column;
  std::vector<double> value;
  for (std::size_t u = 0; u < nodes; ++u) {
    for (std::size_t v = 0; v < nodes; ++v)
      if (weight[u * nodes + v] > 0.0) {
        column.push_back(v);
        value.push_back(weight[u * nodes + v]);
      }
    rowStart[u + 1] = column.size();
  }

  std::vector<double> f(nodes, 0.0);
  std::vector<double> next(nodes, 0.0);
  f[0] = 1.0;
  for (unsigned step = 0; step < parameters.iterations; ++step) {
    for (std::size_t u = 1; u < nodes; ++u) {
      double sum = 0.0;
      for (std::size_t k = rowStart[u]; k < rowStart[u + 1]; ++k) sum += value[k] * f[column[k]];
      next[u] = sum;
    }
    // After the swap `next` becomes the scores read by the following step, so the query's 1 must
    // be set again in each buffer.
    next[0] = 1.0;
    f.swap(next);
  }
  return std::vector<double>(f.begin() + 1, f.end());
}

}  // namespace plm_shapesearch
