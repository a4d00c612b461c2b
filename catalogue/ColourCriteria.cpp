#include "ColourCriteria.h"

#include <algorithm>
#include <cstddef>

#include "NearestName.h"
#include "PLMImageIndexing.h"

namespace plm_catalogue {

namespace {

// The names, as many as one table holds: a catalogue of many tables (or of
// another's making) may hold far more than a message should carry.
std::string joined(const std::vector<std::string>& names) {
  constexpr std::size_t kNamesShown = PLMImageIndexing::kTableCapacity;
  std::string text;
  for (std::size_t i = 0; i < names.size() && i < kNamesShown; ++i) text += (text.empty() ? "" : ", ") + names[i];
  if (names.size() > kNamesShown) text += " and " + std::to_string(names.size() - kNamesShown) + " more";
  return text;
}

}  // namespace

bool resolveColourNames(const std::vector<std::string>& known, const std::string& catalogue,
                        std::vector<ColourCriterion>& criteria, std::string& error) {
  for (ColourCriterion& criterion : criteria) {
    if (std::find(known.begin(), known.end(), criterion.name) != known.end()) continue;
    const std::string spelt = plm_toolkit::nameIgnoringCase(criterion.name, known);
    if (!spelt.empty()) {
      criterion.name = spelt;
      continue;
    }
    const std::string near = plm_toolkit::nearestName(criterion.name, known);
    error = "no colour named '" + criterion.name + "' in catalogue '" + catalogue + "'" +
            (near.empty() ? "" : "; did you mean '" + near + "'?") +
            (known.empty() ? std::string(" (it holds no colours yet)") : " (its colours: " + joined(known) + ")");
    return false;
  }
  return true;
}

}  // namespace plm_catalogue
