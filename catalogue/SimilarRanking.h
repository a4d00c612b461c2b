// `similar` over a catalogue: the rows of a signature matrix ranked by L1
// distance to a query, the same ranking as the folder form of `similar`
// gives for the same files (distances bit for bit, equal distances by path).
//
// The ranking runs in stages, each its own function, so that a stage can be
// added (a re-ranking of the first candidates by another distance):
//   1. l1Distances (L1Scan.h): a float distance for every row, vectorised;
//   2. candidateRows: the rows that can still be among the `top` nearest
//      once distances are exact, with the float error bounded;
//   3. exactL1: the folder form's double distance for each candidate;
//   4. orderCandidates: by distance, then path; the first `top` kept.
#ifndef PLM_CATALOGUE_SIMILAR_RANKING_H
#define PLM_CATALOGUE_SIMILAR_RANKING_H

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "CatalogueStore.h"
#include "L1Scan.h"
#include "SignatureMatrix.h"

namespace plm_catalogue {

constexpr std::size_t kNoRow = std::numeric_limits<std::size_t>::max();

// How far a float distance of the scan may lie from the exact one, for any
// row of the matrix and this query.
double scanErrorBound(const SignatureMatrix& matrix, const float* query);

// Every row whose float distance leaves it a chance among the `top` nearest
// (all rows when `top` is 0 or not less than their number), `excluded` left
// out, in row order.
std::vector<std::size_t> candidateRows(const std::vector<float>& distances, std::size_t rows, std::size_t top,
                                       double errorBound, std::size_t excluded = kNoRow);

// The L1 distance in double of the row's exact values (exactValueOf) to
// `query`, summed in value order as the folder form sums it.
double exactL1(const SignatureMatrix& matrix, std::size_t row, const std::vector<double>& query);

struct SimilarHit {
  std::int64_t imageKey = 0;
  std::string path;
  double distance = 0.0;
};

// Stable by path for equal distances; the first `top` (0: all).
void orderCandidates(std::vector<SimilarHit>& hits, std::size_t top);

// The stages together. `queryText` is a signature text of the matrix's
// length; `excludedKey` an image left out (the query itself), or -1.
std::vector<SimilarHit> findSimilar(CatalogueStore& store, const SignatureMatrix& matrix, const std::string& queryText,
                                    std::int64_t excludedKey, std::size_t top,
                                    ScanKernel kernel = ScanKernel::kPreferred);

}  // namespace plm_catalogue

#endif
