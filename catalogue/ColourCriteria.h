// The colour names of a search, as the catalogue holds them. The command's
// `search --colour` and Python's Catalogue.search take them alike: a name
// the catalogue holds, or one that differs from it only in case ("Red");
// another is refused with the nearest name and the list of those held.
#ifndef PLM_CATALOGUE_COLOUR_CRITERIA_H
#define PLM_CATALOGUE_COLOUR_CRITERIA_H

#include <string>
#include <vector>

#include "CatalogueRecords.h"

namespace plm_catalogue {

// Gives each criterion the name as `known` spells it. False, with `error`
// ("no colour named 'rde' in catalogue 'shop.db'; did you mean 'red'? (its
// colours: ...)"), at the first name the catalogue does not hold.
[[nodiscard]] bool resolveColourNames(const std::vector<std::string>& known, const std::string& catalogue,
                                      std::vector<ColourCriterion>& criteria, std::string& error);

}  // namespace plm_catalogue

#endif
