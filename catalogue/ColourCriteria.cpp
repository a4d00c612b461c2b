#include "ColourCriteria.h"

#include <algorithm>

#include "NearestName.h"

namespace plm_catalogue {

namespace {

std::string joined(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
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
