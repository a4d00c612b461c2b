/*
 * Turns the colour options of a front end into a configured analyser or one error message. Both
 * entry points run the same background checks first, so a bad mode or tolerance is refused before
 * a table file is opened. colourAnalyserFor then chooses the table and installs it; with neither
 * records nor a table name, the analyser stays on its predefined boxes.
 */
#include "ColourOptions.h"

#include "BuiltinColourTables.h"

namespace plm_toolkit {

namespace {

// The background options, or the one mistake in them.
Outcome<BackgroundOptions> backgroundOf(const ColourOptions& options) {
  BackgroundOptions background;
  if (!parseBackgroundMode(options.background, background.mode))
    return Outcome<BackgroundOptions>::failure("unknown background mode '" + options.background +
                                               "': expected 'first', 'border' or 'none'");
  if (!options.tolerance) return background;
  // From here on a tolerance was given, so another mode is a mistake even when the number is in
  // range: 30 with "first" is refused.
  if (background.mode != BackgroundMode::kBorder)
    return Outcome<BackgroundOptions>::failure("--tolerance: applies to --background border only");
  if (*options.tolerance < 0 || *options.tolerance > kMaxBorderTolerance)
    return Outcome<BackgroundOptions>::failure("tolerance must lie between 0 and " +
                                               std::to_string(kMaxBorderTolerance) + ", not " +
                                               std::to_string(*options.tolerance));
  background.tolerance = *options.tolerance;
  return background;
}

}  // namespace

Status checkColourOptions(const ColourOptions& options) {
  const Outcome<BackgroundOptions> background = backgroundOf(options);
  return background ? Status::success() : Status::failure(background.error());
}

Outcome<ColourAnalyser> colourAnalyserFor(const ColourOptions& options) {
  const Outcome<BackgroundOptions> background = backgroundOf(options);
  if (!background) return Outcome<ColourAnalyser>::failure(background.error());
  ColourAnalyser analyser(background.value());
  // The table is named in the message the way it was given.
  std::string error;
  // Records win over a table name, which is then not looked at.
  if (options.records) {
    if (!analyser.useTable(*options.records, error)) return Outcome<ColourAnalyser>::failure("table: " + error);
  } else if (!options.table.empty()) {
    ColourTable table;
    if (!loadNamedColourTable(options.table, table, error)) return Outcome<ColourAnalyser>::failure(error);
    if (!analyser.useTable(table, error))
      return Outcome<ColourAnalyser>::failure("table '" + options.table + "': " + error);
  }
  return analyser;
}

}  // namespace plm_toolkit
