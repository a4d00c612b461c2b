// The numbers of a signature text, as the folder form of `similar` reads
// them (strtod of each word, in double), and as the catalogue keeps them
// (single-precision floats).
//
// The text prints six significant digits ("%g"), well within a float's
// precision, so the float of a word gives the word back: the double that
// strtod made of the word can be recovered from the float exactly
// (exactValueOf), and a distance computed from stored floats can be made
// bit for bit the one computed from the texts.
#ifndef PLM_CATALOGUE_SIGNATURE_NUMBERS_H
#define PLM_CATALOGUE_SIGNATURE_NUMBERS_H

#include <string>
#include <vector>

#include "CatalogueRecords.h"

namespace plm_catalogue {

std::vector<double> signatureDoubles(const std::string& text);
std::vector<float> signatureFloats(const std::string& text);

// strtod of the "%g" text of `value`, without the text.
double exactValueOf(float value);

// What drop2DSignatureKRV in this process makes its signatures with: its
// three environment variables, read by the same rules, defaults when unset.
SignatureParameters signatureParametersInForce();

}  // namespace plm_catalogue

#endif
