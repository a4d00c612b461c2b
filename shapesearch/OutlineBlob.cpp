#include "OutlineBlob.h"

#include <cmath>
#include <cstring>

namespace plm_shapesearch {

namespace {

constexpr unsigned kByteBits = 8;
constexpr std::uint32_t kByteMask = 0xFFu;
constexpr std::uint32_t kFloatSignShift = 31;
constexpr std::uint32_t kHalfSignShift = 15;
constexpr int kHalfMantissaBits = 10;
constexpr int kHalfBias = 15;
constexpr std::uint32_t kHalfBiasBits = 15;
constexpr int kHalfLargestExponent = 30;  // 31 is infinity and NaN
constexpr std::uint32_t kHalfInfinity = 0x7C00u;
constexpr std::uint32_t kHalfNaN = 0x7E00u;
constexpr std::uint32_t kHalfMantissaMask = 0x3FFu;
constexpr std::uint32_t kHalfExponentMask = 0x1Fu;
constexpr std::uint32_t kFloatBias = 127;
constexpr std::uint32_t kFloatMantissaBits = 23;
constexpr std::uint32_t kMantissaShift = kFloatMantissaBits - 10;
// The difference of the two biases, where a float's exponent lies.
constexpr std::uint32_t kRebias = (kFloatBias - kHalfBiasBits) << kFloatMantissaBits;
constexpr float kSmallestHalf = 5.9604644775390625e-8f;  // 2^-24

// All bits set for true, none for false: a choice made without a branch.
std::uint32_t allOrNothing(bool condition) { return 0u - static_cast<std::uint32_t>(condition); }

}  // namespace

std::uint16_t halfOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  const std::uint32_t sign = (bits >> kFloatSignShift) << kHalfSignShift;
  if (std::isnan(value)) return static_cast<std::uint16_t>(sign | kHalfNaN);
  const float magnitude = std::fabs(value);
  if (std::isinf(value)) return static_cast<std::uint16_t>(sign | kHalfInfinity);
  int exponent = 0;
  const float fraction = std::frexp(magnitude, &exponent);  // magnitude = fraction * 2^exponent, fraction in [0.5, 1)
  if (magnitude == 0.0f) return static_cast<std::uint16_t>(sign);
  // As a half: 1.m * 2^(exponent - 1), biased; below the normal range the
  // value is a multiple of 2^-24.
  int biased = exponent - 1 + kHalfBias;
  std::uint32_t half;
  if (biased <= 0) {
    const float units = std::nearbyint(std::ldexp(magnitude, kHalfBias - 1 + kHalfMantissaBits));
    half = static_cast<std::uint32_t>(units);  // 1024 units carry into the smallest normal value
  } else {
    float mantissa = std::nearbyint(std::ldexp(fraction * 2.0f - 1.0f, kHalfMantissaBits));
    if (mantissa >= static_cast<float>(1u << kHalfMantissaBits)) {
      mantissa = 0.0f;
      ++biased;
    }
    if (biased > kHalfLargestExponent) return static_cast<std::uint16_t>(sign | kHalfInfinity);
    half = (static_cast<std::uint32_t>(biased) << kHalfMantissaBits) | static_cast<std::uint32_t>(mantissa);
  }
  return static_cast<std::uint16_t>(sign | half);
}

// Bits moved, not arithmetic, and no branches, so that the loop of
// outlineFromBlob runs in vector lanes: a query decodes some hundred
// thousand.
float floatOfHalf(std::uint16_t half) {
  const std::uint32_t h = half;
  const std::uint32_t sign = (h >> kHalfSignShift) << kFloatSignShift;
  const std::uint32_t exponent = h & (kHalfExponentMask << kHalfMantissaBits);
  // The exponent rebiased in place; infinity and NaN keep the largest.
  std::uint32_t bits = ((h & ~(1u << kHalfSignShift)) << kMantissaShift) + kRebias;
  bits += kRebias & allOrNothing(exponent == (kHalfExponentMask << kHalfMantissaBits));
  // Zero, or below the normal range: mantissa x 2^-24, exact in a float.
  const float small = static_cast<float>(static_cast<std::int32_t>(h & kHalfMantissaMask)) * kSmallestHalf;
  std::uint32_t smallBits;
  std::memcpy(&smallBits, &small, sizeof smallBits);
  const std::uint32_t isSmall = allOrNothing(exponent == 0);
  bits = (smallBits & isSmall) | (bits & ~isSmall) | sign;
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

std::string outlineBlob(const OutlineDescriptor& outline) {
  std::string bytes;
  bytes.reserve(outline.values.size() * 2);
  for (float value : outline.values) {
    const std::uint16_t half = halfOf(value);
    bytes.push_back(static_cast<char>(half & kByteMask));
    bytes.push_back(static_cast<char>((half >> kByteBits) & kByteMask));
  }
  return bytes;
}

bool outlineFromBlob(const void* bytes, std::size_t count, OutlineDescriptor& outline) {
  outline.values.clear();
  if (!bytes || count != kOutlineBlobBytes) return false;
  const auto* b = static_cast<const unsigned char*>(bytes);
  std::vector<float> values(kOutlineValueCount);
  std::uint32_t infiniteOrNaN = 0;
  for (std::size_t i = 0; i < kOutlineValueCount; ++i) {
    const std::uint32_t half = b[2 * i] | (static_cast<std::uint32_t>(b[2 * i + 1]) << kByteBits);
    values[i] = floatOfHalf(static_cast<std::uint16_t>(half));
    infiniteOrNaN |= allOrNothing((half & kHalfInfinity) == kHalfInfinity);
  }
  if (infiniteOrNaN) return false;
  outline.values = std::move(values);
  return true;
}

}  // namespace plm_shapesearch
