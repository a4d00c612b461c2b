#include "ColourArguments.h"

#include <stdexcept>
#include <utility>

#include "ColourOptions.h"

namespace plm_python {

plm_toolkit::ColourAnalyser analyserFor(const std::string& background, int tolerance,
                                        const std::optional<ColourRecordTuples>& table) {
  plm_toolkit::ColourOptions options;
  options.background = background;
  // The package passes its default tolerance with every mode, having
  // refused one given without border in its own words.
  if (background == plm_toolkit::backgroundModeName(plm_toolkit::BackgroundMode::kBorder))
    options.tolerance = tolerance;
  if (table) options.records = tableOf(*table);
  plm_toolkit::Outcome<plm_toolkit::ColourAnalyser> analyser = plm_toolkit::colourAnalyserFor(options);
  if (!analyser) throw std::invalid_argument(analyser.error());
  return std::move(analyser).value();
}

}  // namespace plm_python
