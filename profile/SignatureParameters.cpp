#include "SignatureParameters.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "VyxGetEnv.h"

namespace plm_profile {

namespace {

// What one lookup found: the variable's text, copied, since the environment
// may change after the lookup.
struct EnvironmentText {
  bool isSet;
  std::string text;

  const char* textOrNull() const { return isSet ? text.c_str() : nullptr; }
};

EnvironmentText lookUp(const char* name) {
  const char* text = VyxGetEnv(name);
  return text ? EnvironmentText{true, text} : EnvironmentText{false, std::string()};
}

// Function-local statics: the language makes each initialisation happen
// exactly once, with concurrent first callers waiting for it.
const EnvironmentText& radialOrderText() {
  static const EnvironmentText text = lookUp(kRadialOrderVariable);
  return text;
}

const EnvironmentText& angularOrderText() {
  static const EnvironmentText text = lookUp(kAngularOrderVariable);
  return text;
}

const EnvironmentText& orderExponentText() {
  static const EnvironmentText text = lookUp(kOrderExponentVariable);
  return text;
}

unsigned short orderFromText(const char* text) {
  // The conversion to unsigned short keeps the low 16 bits of the int.
  return static_cast<unsigned short>(std::atoi(text));
}

// A double beyond the float range rounds to an infinity (from FLT_MAX plus
// half its last place on), or to FLT_MAX; the plain conversion would be
// undefined there.
float nearestFloat(double value) {
  const double halfLastPlace = std::ldexp(1.0, FLT_MAX_EXP - FLT_MANT_DIG - 1);
  const double magnitude = std::fabs(value);
  if (magnitude > FLT_MAX) {
    const float rounded = magnitude >= FLT_MAX + halfLastPlace ? std::numeric_limits<float>::infinity() : FLT_MAX;
    return value < 0.0 ? -rounded : rounded;
  }
  return static_cast<float>(value);
}

}  // namespace

SignatureParameters signatureParametersFromTexts(const char* radialOrder, const char* angularOrder,
                                                 const char* orderExponent) {
  SignatureParameters parameters{kDefaultRadialOrder, kDefaultAngularOrder, kDefaultOrderExponent};
  if (radialOrder) parameters.radialOrder = orderFromText(radialOrder);
  if (angularOrder) parameters.angularOrder = orderFromText(angularOrder);
  if (orderExponent) parameters.exponent = nearestFloat(std::atof(orderExponent));
  return parameters;
}

SignatureParameters signatureParameters() {
  const EnvironmentText& radial = radialOrderText();
  const EnvironmentText& angular = angularOrderText();
  const EnvironmentText& exponent = orderExponentText();
  return signatureParametersFromTexts(radial.textOrNull(), angular.textOrNull(), exponent.textOrNull());
}

}  // namespace plm_profile
