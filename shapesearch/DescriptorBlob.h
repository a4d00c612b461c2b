// A search descriptor as bytes, for storage beside the signature text (the
// catalogue keeps one BLOB of each kind per section).
//
// Magnitudes: kSearchValueCount IEEE-754 single-precision floats, each as
// four bytes, least significant first. Coefficients: kSearchValueCount
// pairs (real, imaginary) in the same form. The order is that of the
// descriptor's values. A BLOB of another length, such as one stored by a
// build with other orders, is refused: the section must be described again.
#ifndef PLM_SHAPESEARCH_DESCRIPTOR_BLOB_H
#define PLM_SHAPESEARCH_DESCRIPTOR_BLOB_H

#include <cstddef>
#include <string>

#include "SearchDescriptor.h"

namespace plm_shapesearch {

constexpr std::size_t kMagnitudesBlobBytes = kSearchValueCount * 4;
constexpr std::size_t kCoefficientsBlobBytes = kSearchValueCount * 8;

std::string magnitudesBlob(const SearchDescriptor& descriptor);
std::string coefficientsBlob(const SearchDescriptor& descriptor);

// False, with `descriptor` emptied, when either BLOB has the wrong length or
// holds a value that is not finite.
[[nodiscard]] bool descriptorFromBlobs(const void* magnitudes, std::size_t magnitudeBytes, const void* coefficients,
                                       std::size_t coefficientBytes, SearchDescriptor& descriptor);

}  // namespace plm_shapesearch

#endif
