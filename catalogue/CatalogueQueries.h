// The questions `search --db`, `similar --db` and plmimage.Catalogue ask a
// catalogue, and what decides their answers; the front ends only word them.
//
//   Outcome<ColourSearch> found = searchCatalogue(*store, "shop.db", criteria, 20);   // error: a colour no table names
//   SimilarInCatalogue similar = findSimilarInCatalogue(*store, query, catalogueForm(query), 10, stage);
//   if (similar.bySignatures) ... similar.signatures ... else if (!similar.described) ... else similar.sections
#ifndef PLM_CATALOGUE_CATALOGUE_QUERIES_H
#define PLM_CATALOGUE_CATALOGUE_QUERIES_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "CatalogueStore.h"
#include "Outcome.h"
#include "SectionSearch.h"
#include "SignatureSearch.h"

namespace plm_catalogue {

struct ColourSearch {
  std::vector<ColourCriterion> criteria;  // the names as the catalogue spells them ("red" for "Red")
  std::vector<ColourMatch> matches;       // by the first share, highest first, then by path; `top` 0 is all
};

// A name that no table of the catalogue knows is the outcome's error, which
// names the catalogue as `catalogueName`.
plm_toolkit::Outcome<ColourSearch> searchCatalogue(CatalogueStore& store, const std::string& catalogueName,
                                                   std::vector<ColourCriterion> criteria, std::size_t top);

struct SimilarInCatalogue {
  // The catalogue was indexed before search descriptors were kept (it has
  // section pictures, none with one this build can use): ranked by the
  // library's signatures until `index` reads them again.
  bool bySignatures = false;
  SignatureSearch signatures;  // bySignatures
  // Otherwise: whether the query has a search descriptor (the catalogue's
  // when it holds the query, else its file's), and if not, why.
  bool described = false;
  std::string why;
  SectionSearch sections;  // with its paths; stale counts those left out
};

// The section index of a process that asks many questions (SectionSearch.h),
// read again with `rebuild` once one is found damaged.
using HeldSections = std::function<const SectionIndex&(bool rebuild)>;

// The query is left out of its own ranking when the catalogue holds it.
// Without `held`, the index is read for this one query.
SimilarInCatalogue findSimilarInCatalogue(CatalogueStore& store, const std::string& query, const std::string& queryForm,
                                          std::size_t top, SimilarStage stage,
                                          const HeldSections& held = HeldSections());

}  // namespace plm_catalogue

#endif
