/*
 * Ranks a catalogue's pictures by how near their signatures are to that of one query picture. The
 * query's signature comes from the store when found there, else it is made from the file. Its
 * parameters then select the stored signatures that fill the matrix findSimilar ranks. Failures
 * come back in the result, with a reason.
 */
#include "SignatureSearch.h"

#include <cstdio>

#include "PLMImageProfile.h"
#include "SignatureMatrix.h"
#include "SignatureNumbers.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxUnicodeString.h"

namespace plm_catalogue {

namespace {

// The library's signature of a file that is not in the catalogue.
bool signatureOfFile(const std::string& path, std::string& text) {
  const PLMImageProfile profile;
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;
  profile.drop2DSignatureKRV(VyxUnicodeString(path.c_str()), VyxUnicodeString(""), VyxUnicodeString(""), labels,
                             signatures);
  if (signatures.Size() != 1) return false;
  text = signatures[0].ConvertToChar();
  return true;
}

}  // namespace

// "%g" gives an exponent of 0.5 as "0.5", where std::to_string would give "0.500000".
std::string describeSignatureParameters(const SignatureParameters& parameters) {
  char exponent[32];
  std::snprintf(exponent, sizeof exponent, "%g", static_cast<double>(parameters.orderExponent));
  return "radial order " + std::to_string(parameters.radialOrder) + ", angular order " +
         std::to_string(parameters.angularOrder) + ", order exponent " + exponent;
}

SignatureSearch findSimilarBySignatures(CatalogueStore& store, const std::string& path,
                                        const std::string& catalogueForm, std::size_t top) {
  SignatureSearch search;
  StoredSignature query;
  query.imageKey = -1;
  if (!store.storedSignature(catalogueForm, query)) {
    // The lookup was handed the query to fill, so the key is put back to -1 whatever it left
    // there.
    query.imageKey = -1;
    // The library takes its parameters from this process's environment, so these describe the
    // signature made next.
    query.parameters = signatureParametersInForce();
    if (!signatureOfFile(path, query.text)) {
      search.failure = SignatureSearch::Failure::kUnreadableQuery;
      search.reason = "not a section picture in the catalogue, and no signature from the file";
      return search;
    }
  }
  SignatureMatrix matrix;
  store.readSignatures(query.parameters, matrix);
  // Set before the check for an empty matrix, so the pictures left out are reported even when no
  // signature was usable.
  search.unusable = store.pathsOf(matrix.unusableKeys());
  if (matrix.rows() == 0) {
    std::string held;
    for (const SignatureParameters& parameters : store.signatureParameterSets())
      held += (held.empty() ? "" : "; ") + describeSignatureParameters(parameters);
    search.failure = SignatureSearch::Failure::kNoSignatures;
    search.reason = "holds no signatures made with " + describeSignatureParameters(query.parameters) +
                    (held.empty() ? "" : " (it holds: " + held + ")");
    return search;
  }
  search.hits = findSimilar(store, matrix, query.text, query.imageKey, top);
  return search;
}

}  // namespace plm_catalogue
