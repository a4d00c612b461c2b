/*
 * Scatters rows streamed in one at a time across interleaved blocks of floats, setting aside the
 * keys of rows it cannot use.
 */
#include "SignatureMatrix.h"

#include <cmath>

namespace plm_catalogue {

void SignatureMatrix::reserve(std::size_t rows) {
  _reserved = rows;
  _keys.reserve(rows);
}

void SignatureMatrix::row(std::int64_t imageKey, const float* values, std::size_t count) {
  if (_keys.empty() && _dimensions == 0) {
    if (count == 0) return;
    _dimensions = count;
    _values.reserve(((_reserved + kLanes - 1) / kLanes) * kLanes * _dimensions);
  }
  if (count != _dimensions) {
    ++_otherLength;
    _unusable.push_back(imageKey);
    return;
  }
  // The whole row is checked before any value is stored, so a rejected row leaves no gap in a
  // block.
  for (std::size_t d = 0; d < count; ++d) {
    if (!std::isfinite(values[d])) {
      _unusable.push_back(imageKey);
      return;
    }
  }
  const std::size_t row = _keys.size();
  const std::size_t lane = row % kLanes;
  if (lane == 0) _values.resize(_values.size() + kLanes * _dimensions, 0.0f);
  // With 3 dimensions, row 10 is lane 2 of block 1, which starts at float 24.
  float* block = _values.data() + (row / kLanes) * _dimensions * kLanes;
  double norm = 0.0;
  for (std::size_t d = 0; d < count; ++d) {
    block[d * kLanes + lane] = values[d];
    norm += std::fabs(static_cast<double>(values[d]));
  }
  if (norm > _largestNorm) _largestNorm = norm;
  _keys.push_back(imageKey);
}

}  // namespace plm_catalogue
