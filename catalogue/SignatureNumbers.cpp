#include "SignatureNumbers.h"

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sstream>

namespace plm_catalogue {

namespace {

constexpr int kSignificantDigits = 6;  // what "%g" prints
// Powers of ten up to this are exact doubles: a product or quotient with one
// is rounded once, as strtod rounds.
constexpr int kExactPowers = 22;

double powerOfTen(int exponent) {
  static const double powers[kExactPowers + 1] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                                  1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                                  1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
  return powers[exponent];
}

double viaText(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", static_cast<double>(value));
  return std::strtod(text, nullptr);
}

}  // namespace

std::vector<double> signatureDoubles(const std::string& text) {
  std::vector<double> numbers;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) numbers.push_back(std::strtod(word.c_str(), nullptr));
  return numbers;
}

std::vector<float> signatureFloats(const std::string& text) {
  std::vector<float> numbers;
  for (double value : signatureDoubles(text)) numbers.push_back(static_cast<float>(value));
  return numbers;
}

double exactValueOf(float value) {
  if (value == 0.0f || !std::isfinite(value)) return static_cast<double>(value);
  const double wide = static_cast<double>(value);
  // The six digits "%g" keeps, as an integer mantissa, and its exponent:
  // wide is within a float's rounding of mantissa * 10^-scale, far from
  // the half-way points, so rounding the product finds the mantissa.
  int scale = kSignificantDigits - 1 - static_cast<int>(std::floor(std::log10(std::fabs(wide))));
  if (scale < -kExactPowers || scale > kExactPowers) return viaText(value);
  double mantissa = std::nearbyint(scale >= 0 ? wide * powerOfTen(scale) : wide / powerOfTen(-scale));
  if (std::fabs(mantissa) >= 1e6) {  // log10 was a hair short of the next decade
    --scale;
    if (scale < -kExactPowers) return viaText(value);
    mantissa = std::nearbyint(scale >= 0 ? wide * powerOfTen(scale) : wide / powerOfTen(-scale));
  } else if (std::fabs(mantissa) < 1e5) {
    ++scale;
    if (scale > kExactPowers) return viaText(value);
    mantissa = std::nearbyint(scale >= 0 ? wide * powerOfTen(scale) : wide / powerOfTen(-scale));
  }
  return scale >= 0 ? mantissa / powerOfTen(scale) : mantissa * powerOfTen(-scale);
}

SignatureParameters signatureParametersInForce() {
  // The library's rules: an unset variable keeps the default; a set one is
  // always converted, atoi to the low 16 bits for the orders, atof to the
  // nearest float for the exponent.
  SignatureParameters parameters;
  if (const char* text = std::getenv("Signature2DRadialOrder"))
    parameters.radialOrder = static_cast<std::uint16_t>(std::atoi(text));
  if (const char* text = std::getenv("Signature2DAngularOrder"))
    parameters.angularOrder = static_cast<std::uint16_t>(std::atoi(text));
  if (const char* text = std::getenv("Signature2DOrderExponent"))
    parameters.orderExponent = static_cast<float>(std::atof(text));
  return parameters;
}

}  // namespace plm_catalogue
