// The colour options of every front end that counts colours (`plmimage
// colours`, `plmimage index`, the Python module), checked and made into the
// analyser they describe in one place, so that the same mistake gets the
// same message wherever it is made.
//
//   ColourOptions options;
//   options.background = "border";
//   options.tolerance = 30;
//   options.table = "basic";  // a table file, or a built-in table's name
//   Outcome<ColourAnalyser> analyser = colourAnalyserFor(options);
//   if (!analyser) return report(analyser.error());
//
// The messages name the options as the command spells them; the Python
// module checks its keyword arguments in its own words before it gets here.
#ifndef PLM_TOOLKIT_COLOUR_OPTIONS_H
#define PLM_TOOLKIT_COLOUR_OPTIONS_H

#include <optional>
#include <string>

#include "ColourAnalyser.h"
#include "ColourTable.h"
#include "Outcome.h"

namespace plm_toolkit {

struct ColourOptions {
  std::string background = "first";    // "first", "border" or "none"
  std::optional<int> tolerance;        // given with "border" only; none: kDefaultBorderTolerance
  std::string table;                   // a table file (JSON) or a built-in table's name; empty: the predefined boxes
  std::optional<ColourTable> records;  // a table already read (the Python module's), in place of `table`
};

// The mistakes in the options themselves, found before any file is read: an
// unknown background mode, a tolerance out of range, a tolerance without the
// border mode. One message each.
[[nodiscard]] Status checkColourOptions(const ColourOptions& options);

// The analyser the options describe: those checks, then the table read and
// installed (a file that cannot be read, a bad record, too many boxes).
[[nodiscard]] Outcome<ColourAnalyser> colourAnalyserFor(const ColourOptions& options);

}  // namespace plm_toolkit

#endif
