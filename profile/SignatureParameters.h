// The descriptor parameters of the shape signature and where they come from:
// three environment variables, each read once per process.
#ifndef PLM_PROFILE_SIGNATURE_PARAMETERS_H
#define PLM_PROFILE_SIGNATURE_PARAMETERS_H

#include <string>

namespace plm_profile {

constexpr const char* kRadialOrderVariable = "Signature2DRadialOrder";
constexpr const char* kAngularOrderVariable = "Signature2DAngularOrder";
constexpr const char* kOrderExponentVariable = "Signature2DOrderExponent";

// Used for a variable that is not set at all (the usual orders of a
// region-shape ART descriptor, and no order weighting).
constexpr unsigned short kDefaultRadialOrder = 3;
constexpr unsigned short kDefaultAngularOrder = 12;
constexpr float kDefaultOrderExponent = 0.0f;

struct SignatureParameters {
  unsigned short radialOrder;
  unsigned short angularOrder;
  float exponent;
};

// The parameters for the given variable texts, null meaning "not set". A text
// that is set is always converted, even when empty or not a number: an order
// is the low 16 bits of atoi's int ("-1" gives 65535, "70000" gives 4464),
// the exponent atof's double rounded to the nearest float (beyond the float
// range that is an infinity).
SignatureParameters signatureParametersFromTexts(const char* radialOrder, const char* angularOrder,
                                                 const char* orderExponent);

// The parameters from the process environment. The first call looks the
// three variables up, in the order radial, angular, exponent, each as a
// thread-safe one-time initialisation of its own; every later call reuses
// what those lookups found, whatever the environment holds by then.
SignatureParameters signatureParameters();

// Why the variables with these texts (null: not set) make no usable
// parameters: the first variable, in the order radial, angular, exponent,
// whose text is not a number, or that gives a parameter the descriptor
// refuses, named with its text and why, in one line; empty when all are
// usable. The conversions above stay as they are: this only says what a
// caller ought to be told.
std::string signatureParametersRefusalForTexts(const char* radialOrder, const char* angularOrder,
                                               const char* orderExponent);

// The same for the texts that signatureParameters() uses.
std::string signatureParametersRefusal();

}  // namespace plm_profile

#endif
