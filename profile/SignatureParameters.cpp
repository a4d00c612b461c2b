#include "SignatureParameters.h"

#include <cctype>
#include <cerrno>
#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "VyxGetEnv.h"
#include "VyxShapeDescriptorART2D.h"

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

// Blanks around a number are what atoi and atof skip or stop at; anything
// else left over makes the text no number.
bool onlyBlanksFrom(const char* rest) {
  while (*rest && std::isspace(static_cast<unsigned char>(*rest))) ++rest;
  return *rest == '\0';
}

bool isWholeNumber(const char* text, long& value) {
  char* end = nullptr;
  errno = 0;
  value = std::strtol(text, &end, 10);
  return end != text && errno == 0 && onlyBlanksFrom(end);
}

bool isNumber(const char* text, double& value) {
  char* end = nullptr;
  value = std::strtod(text, &end);
  return end != text && onlyBlanksFrom(end);
}

std::string named(const char* variable, const char* text) { return std::string(variable) + " is '" + text + "'"; }

std::string orderRefusal(const char* variable, const char* text) {
  if (!text) return std::string();
  long value = 0;
  if (!isWholeNumber(text, value)) return named(variable, text) + ": not a whole number";
  if (value < 1 || value > VyxShapeDescriptorART2D::kMaxOrder)
    return named(variable, text) + ": an order goes from 1 to " + std::to_string(VyxShapeDescriptorART2D::kMaxOrder);
  return std::string();
}

std::string exponentRefusal(const char* text) {
  if (!text) return std::string();
  double value = 0.0;
  if (!isNumber(text, value)) return named(kOrderExponentVariable, text) + ": not a number";
  if (!std::isfinite(nearestFloat(value)))
    return named(kOrderExponentVariable, text) + ": not a finite number of single precision";
  return std::string();
}

}  // namespace

std::string signatureParametersRefusalForTexts(const char* radialOrder, const char* angularOrder,
                                               const char* orderExponent) {
  for (const std::string& refusal : {orderRefusal(kRadialOrderVariable, radialOrder),
                                     orderRefusal(kAngularOrderVariable, angularOrder), exponentRefusal(orderExponent)})
    if (!refusal.empty()) return refusal;
  const SignatureParameters parameters = signatureParametersFromTexts(radialOrder, angularOrder, orderExponent);
  if (parameters.radialOrder == 1 && parameters.angularOrder == 1)
    return std::string(kRadialOrderVariable) + " and " + kAngularOrderVariable +
           " are both 1: that leaves no value besides the one the others are divided by";
  return std::string();
}

std::string signatureParametersRefusal() {
  return signatureParametersRefusalForTexts(radialOrderText().textOrNull(), angularOrderText().textOrNull(),
                                            orderExponentText().textOrNull());
}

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
