// The signatures of a catalogue in memory, read once: one contiguous array
// of floats, laid out for the distance scan. Rows come in blocks of kLanes;
// inside a block, value d of all its rows lies together:
//
//   block b, value d, row b * kLanes + l  ->  blocks()[(b * dimensions + d) * kLanes + l]
//
// so that one vector instruction works on kLanes rows at once and no row
// needs a horizontal sum. The last block is padded with zero rows.
#ifndef PLM_CATALOGUE_SIGNATURE_MATRIX_H
#define PLM_CATALOGUE_SIGNATURE_MATRIX_H

#include <cstddef>
#include <cstdint>
#include <vector>

#include "CatalogueStore.h"

namespace plm_catalogue {

class SignatureMatrix : public SignatureRowSink {
 public:
  static constexpr std::size_t kLanes = 8;

  // SignatureRowSink: the store streams its rows in. The first row fixes
  // the number of values; rows of another length are left out and counted.
  void reserve(std::size_t rows) override;
  void row(std::int64_t imageKey, const float* values, std::size_t count) override;
  void unusable(std::int64_t imageKey) override { _unusable.push_back(imageKey); }

  std::size_t rows() const { return _keys.size(); }
  std::size_t dimensions() const { return _dimensions; }
  std::size_t blockCount() const { return (rows() + kLanes - 1) / kLanes; }
  const float* blocks() const { return _values.data(); }
  float value(std::size_t row, std::size_t d) const {
    return _values[((row / kLanes) * _dimensions + d) * kLanes + row % kLanes];
  }
  std::int64_t keyOf(std::size_t row) const { return _keys[row]; }
  // The largest sum of a row's values' magnitudes, for error bounds.
  double largestRowNorm() const { return _largestNorm; }
  std::size_t rowsOfOtherLength() const { return _otherLength; }
  // The pictures left out: a signature the store could not use, or one of
  // another length or with a value not finite.
  const std::vector<std::int64_t>& unusableKeys() const { return _unusable; }

 private:
  std::size_t _dimensions = 0;
  std::size_t _reserved = 0;
  std::vector<float> _values;
  std::vector<std::int64_t> _keys;
  double _largestNorm = 0.0;
  std::size_t _otherLength = 0;
  std::vector<std::int64_t> _unusable;
};

}  // namespace plm_catalogue

#endif
