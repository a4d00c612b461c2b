#include "SimilarRanking.h"

#include <algorithm>
#include <cmath>
#include <queue>

#include "SignatureNumbers.h"

namespace plm_catalogue {

namespace {

// The unit roundoff of single precision.
constexpr double kFloatRoundoff = 1.0 / (1 << 24);

}  // namespace

double scanErrorBound(const SignatureMatrix& matrix, const float* query) {
  // Each value was rounded once to float (a relative error of at most u),
  // each difference once more, and a sum of n terms in float is off by at
  // most about n u times the sum of the terms' magnitudes, which is at most
  // |query|_1 + |row|_1. Twice that, to spare the proof its small terms.
  double queryNorm = 0.0;
  for (std::size_t d = 0; d < matrix.dimensions(); ++d) queryNorm += std::fabs(static_cast<double>(query[d]));
  const double terms = static_cast<double>(matrix.dimensions()) + 2.0;
  return 2.0 * terms * kFloatRoundoff * (queryNorm + matrix.largestRowNorm());
}

std::vector<std::size_t> candidateRows(const std::vector<float>& distances, std::size_t rows, std::size_t top,
                                       double errorBound, std::size_t excluded) {
  std::vector<std::size_t> candidates;
  const std::size_t eligible = rows - (excluded < rows ? 1 : 0);
  if (top == 0 || top >= eligible) {
    candidates.reserve(eligible);
    for (std::size_t row = 0; row < rows; ++row)
      if (row != excluded) candidates.push_back(row);
    return candidates;
  }
  // The top-th smallest float distance: the largest of a heap of the
  // `top` smallest seen.
  std::priority_queue<float> nearest;
  for (std::size_t row = 0; row < rows; ++row) {
    if (row == excluded) continue;
    if (nearest.size() < top) {
      nearest.push(distances[row]);
    } else if (distances[row] < nearest.top()) {
      nearest.pop();
      nearest.push(distances[row]);
    }
  }
  // The `top` rows of smallest float distance lie within the bound of it
  // exactly, so the exact top-th distance does too; any row that can match
  // or beat that exactly lies within twice the bound in float.
  const double threshold = static_cast<double>(nearest.top()) + 2.0 * errorBound;
  for (std::size_t row = 0; row < rows; ++row)
    if (row != excluded && static_cast<double>(distances[row]) <= threshold) candidates.push_back(row);
  return candidates;
}

double exactL1(const SignatureMatrix& matrix, std::size_t row, const std::vector<double>& query) {
  double sum = 0.0;
  for (std::size_t d = 0; d < matrix.dimensions(); ++d)
    sum += std::abs((d < query.size() ? query[d] : 0.0) - exactValueOf(matrix.value(row, d)));
  for (std::size_t d = matrix.dimensions(); d < query.size(); ++d) sum += std::abs(query[d]);
  return sum;
}

void orderCandidates(std::vector<SimilarHit>& hits, std::size_t top) {
  std::sort(hits.begin(), hits.end(), [](const SimilarHit& a, const SimilarHit& b) {
    return a.distance != b.distance ? a.distance < b.distance : a.path < b.path;
  });
  if (top > 0 && hits.size() > top) hits.resize(top);
}

std::vector<SimilarHit> findSimilar(CatalogueStore& store, const SignatureMatrix& matrix, const std::string& queryText,
                                    std::int64_t excludedKey, std::size_t top, ScanKernel kernel) {
  const std::vector<double> exactQuery = signatureDoubles(queryText);
  std::vector<float> query(matrix.dimensions(), 0.0f);
  for (std::size_t d = 0; d < query.size() && d < exactQuery.size(); ++d) query[d] = static_cast<float>(exactQuery[d]);

  std::size_t excluded = kNoRow;
  for (std::size_t row = 0; excludedKey >= 0 && row < matrix.rows(); ++row)
    if (matrix.keyOf(row) == excludedKey) excluded = row;

  const std::vector<float> distances = l1Distances(matrix, query.data(), kernel);
  const std::vector<std::size_t> rows =
      candidateRows(distances, matrix.rows(), top, scanErrorBound(matrix, query.data()), excluded);

  std::vector<std::int64_t> keys;
  keys.reserve(rows.size());
  for (std::size_t row : rows) keys.push_back(matrix.keyOf(row));
  const std::vector<std::string> paths = store.pathsOf(keys);
  std::vector<SimilarHit> hits;
  hits.reserve(rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i)
    hits.push_back({keys[i], paths[i], exactL1(matrix, rows[i], exactQuery)});
  orderCandidates(hits, top);
  return hits;
}

}  // namespace plm_catalogue
