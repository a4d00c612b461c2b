// An outline descriptor as bytes, for the catalogue (one BLOB per section
// picture beside its search descriptor's): kOutlineValueCount IEEE-754
// half-precision values, two bytes each, least significant first, in the
// descriptor's order. Half precision keeps three decimal digits of values
// that lie within a few units, far finer than the raster the outline was
// traced on, at half the bytes of single precision: 1280 bytes a picture.
#ifndef PLM_SHAPESEARCH_OUTLINE_BLOB_H
#define PLM_SHAPESEARCH_OUTLINE_BLOB_H

#include <cstddef>
#include <cstdint>
#include <string>

#include "OutlineDescriptor.h"

namespace plm_shapesearch {

constexpr std::size_t kOutlineBlobBytes = kOutlineValueCount * 2;

// The nearest half-precision value (ties to even; beyond the largest,
// infinity), and back.
std::uint16_t halfOf(float value);
float floatOfHalf(std::uint16_t half);

std::string outlineBlob(const OutlineDescriptor& outline);
// False, with `outline` emptied, for a BLOB of another length or holding a
// value that is not finite.
bool outlineFromBlob(const void* bytes, std::size_t count, OutlineDescriptor& outline);

}  // namespace plm_shapesearch

#endif
