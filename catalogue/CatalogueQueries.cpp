/*
 * Answers colour and shape questions from a store: the input is resolved first, then ranked. Shape
 * questions fall back to signatures when no stored section can be ranked.
 */
#include "CatalogueQueries.h"

#include <utility>

#include "ColourCriteria.h"

namespace plm_catalogue {

plm_toolkit::Outcome<ColourSearch> searchCatalogue(CatalogueStore& store, const std::string& catalogueName,
                                                   std::vector<ColourCriterion> criteria, std::size_t top) {
  std::string unknown;
  // Comes before the search, which must get the names as resolved here; on failure `unknown`
  // becomes the error.
  if (!resolveColourNames(store.colourNames(), catalogueName, criteria, unknown))
    return plm_toolkit::Outcome<ColourSearch>::failure(unknown);
  ColourSearch found;
  found.matches = store.searchColours(criteria, top);
  found.criteria = std::move(criteria);
  return found;
}

SimilarInCatalogue findSimilarInCatalogue(CatalogueStore& store, const std::string& query, const std::string& queryForm,
                                          std::size_t top, SimilarStage stage, const HeldSections& held) {
  SimilarInCatalogue answer;
  SectionQuery section;
  // Ranked without a query too: what the catalogue holds decides the answer.
  answer.described = sectionQuery(store, query, queryForm, section, answer.why);
  if (held) {
    answer.sections = rankSections(store, held(false), section, top, stage);
    // Tried again only once: if the index read anew is damaged too, that result stands.
    if (answer.sections.damaged) answer.sections = rankSections(store, held(true), section, top, stage);
    namePaths(store, answer.sections.hits);
  } else {
    answer.sections = findSimilarSections(store, section, top, stage);
  }
  // With 0 searchable and 5 stale, signatures answer; with 0 and 0 the empty section result stays.
  if (answer.sections.searchable == 0 && answer.sections.stale > 0) {
    answer.bySignatures = true;
    answer.signatures = findSimilarBySignatures(store, query, queryForm, top);
  }
  return answer;
}

}  // namespace plm_catalogue
