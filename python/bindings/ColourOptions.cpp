/*
 * Builds the analyser behind main_colours and colour_counts from their arguments, checking mode,
 * then tolerance, then table, so the first faulty one in that order is the one reported.
 */
#include "ColourOptions.h"

#include <stdexcept>

namespace plm_python {

plm_toolkit::ColourAnalyser analyserFor(const std::string& background, int tolerance,
                                        const std::optional<ColourRecordTuples>& table) {
  plm_toolkit::BackgroundOptions options;
  if (!plm_toolkit::parseBackgroundMode(background, options.mode))
    throw std::invalid_argument("unknown background mode '" + background + "': expected 'first', 'border' or 'none'");
  if (tolerance < 0 || tolerance > plm_toolkit::kMaxBorderTolerance)
    throw std::invalid_argument("tolerance must lie between 0 and " + std::to_string(plm_toolkit::kMaxBorderTolerance) +
                                ", not " + std::to_string(tolerance));
  options.tolerance = tolerance;
  plm_toolkit::ColourAnalyser analyser(options);
  std::string error;
  // Without a table, useTable is not called. An empty list still counts as a table and goes
  // through it.
  if (table && !analyser.useTable(tableOf(*table), error)) throw std::invalid_argument("table: " + error);
  return analyser;
}

}  // namespace plm_python
