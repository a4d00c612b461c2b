// A colour criterion as users write it, NAME:PERCENT (red:40), in a command
// line or in a query string.
#ifndef PLM_CATALOGUE_COLOUR_CRITERION_TEXT_H
#define PLM_CATALOGUE_COLOUR_CRITERION_TEXT_H

#include <string>

#include "CatalogueRecords.h"

namespace plm_catalogue {

// False, with the reason in `why`, when `text` is no NAME:PERCENT with a
// whole percentage from 0 to 100.
[[nodiscard]] bool parseColourCriterion(const std::string& text, ColourCriterion& criterion, std::string& why);

}  // namespace plm_catalogue

#endif
