/*
 * Turns a search descriptor into two byte strings, magnitudes and complex coefficients, and back.
 * Floats are written as their bit patterns, low byte first, so the blobs read the same on hosts of
 * either byte order. The reader takes only blobs of the exact expected sizes holding finite
 * numbers.
 */
#include "DescriptorBlob.h"

#include <cmath>
#include <cstdint>
#include <cstring>

namespace plm_shapesearch {

namespace {

constexpr unsigned kByteBits = 8;
constexpr std::size_t kFloatBytes = 4;

// 1.0f has the bits 0x3F800000 and is appended as 00 00 80 3F.
void appendFloat(std::string& bytes, float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  for (std::size_t i = 0; i < kFloatBytes; ++i) bytes.push_back(static_cast<char>((bits >> (kByteBits * i)) & 0xFFu));
}

float floatAt(const unsigned char* bytes) {
  std::uint32_t bits = 0;
  // The cast comes before the shift because a byte promotes to int, where 0x80 shifted by 24 would
  // not fit.
  for (std::size_t i = 0; i < kFloatBytes; ++i) bits |= static_cast<std::uint32_t>(bytes[i]) << (kByteBits * i);
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

}  // namespace

std::string magnitudesBlob(const SearchDescriptor& descriptor) {
  std::string bytes;
  bytes.reserve(descriptor.magnitudes.size() * kFloatBytes);
  for (float value : descriptor.magnitudes) appendFloat(bytes, value);
  return bytes;
}

std::string coefficientsBlob(const SearchDescriptor& descriptor) {
  std::string bytes;
  bytes.reserve(descriptor.coefficients.size() * 2 * kFloatBytes);
  for (const std::complex<float>& value : descriptor.coefficients) {
    appendFloat(bytes, value.real());
    appendFloat(bytes, value.imag());
  }
  return bytes;
}

bool descriptorFromBlobs(const void* magnitudes, std::size_t magnitudeBytes, const void* coefficients,
                         std::size_t coefficientBytes, SearchDescriptor& descriptor) {
  // Cleared first, so a refused blob leaves the descriptor empty rather than holding old values.
  descriptor.magnitudes.clear();
  descriptor.coefficients.clear();
  // The loop below checks no bounds and relies on these sizes.
  if (!magnitudes || !coefficients || magnitudeBytes != kMagnitudesBlobBytes ||
      coefficientBytes != kCoefficientsBlobBytes)
    return false;
  const auto* m = static_cast<const unsigned char*>(magnitudes);
  const auto* c = static_cast<const unsigned char*>(coefficients);
  SearchDescriptor read;
  read.magnitudes.reserve(kSearchValueCount);
  read.coefficients.reserve(kSearchValueCount);
  for (std::size_t i = 0; i < kSearchValueCount; ++i) {
    // Coefficients interleave real and imaginary parts: for i = 3 the magnitude starts at byte 12,
    // the parts at bytes 24 and 28.
    const float magnitude = floatAt(m + i * kFloatBytes);
    const float re = floatAt(c + 2 * i * kFloatBytes);
    const float im = floatAt(c + (2 * i + 1) * kFloatBytes);
    if (!std::isfinite(magnitude) || !std::isfinite(re) || !std::isfinite(im)) return false;
    read.magnitudes.push_back(magnitude);
    read.coefficients.emplace_back(re, im);
  }
  descriptor = std::move(read);
  return true;
}

}  // namespace plm_shapesearch
