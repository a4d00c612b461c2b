// `similar` over a catalogue indexed before search descriptors were kept,
// until `index` reads its section pictures again: the L1 distance of the
// library's signatures (SimilarRanking.h), the query's stored signature when
// the catalogue holds it (and the query left out of its own ranking), else
// the signature of the file.
#ifndef PLM_CATALOGUE_SIGNATURE_SEARCH_H
#define PLM_CATALOGUE_SIGNATURE_SEARCH_H

#include <cstddef>
#include <string>
#include <vector>

#include "CatalogueStore.h"
#include "SimilarRanking.h"

namespace plm_catalogue {

struct SignatureSearch {
  enum class Failure {
    kNone,
    kUnreadableQuery,  // not in the catalogue, and the file gives no signature
    kNoSignatures,     // none made with the query's parameters
  };
  Failure failure = Failure::kNone;
  // For a failure, the rest of the sentence: "not a section picture in the
  // catalogue, ..." after the query's name, "holds no signatures made with
  // ..." after the catalogue's.
  std::string reason;
  std::vector<SimilarHit> hits;  // nearest first, the first `top` (0: all)
  // Pictures left out: their stored signature cannot be used (a value not
  // finite, a length unlike the others').
  std::vector<std::string> unusable;
};

SignatureSearch findSimilarBySignatures(CatalogueStore& store, const std::string& path,
                                        const std::string& catalogueForm, std::size_t top);

// "radial order 3, angular order 12, order exponent 0"
std::string describeSignatureParameters(const SignatureParameters& parameters);

}  // namespace plm_catalogue

#endif
