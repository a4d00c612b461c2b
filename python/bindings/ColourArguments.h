// The colour arguments every colour-counting function of the module takes,
// as `plmimage colours` and `plmimage index` take them: the background mode
// and its tolerance, and the table (none: the predefined boxes), handed to
// the toolkit's builder of colour options (toolkit/ColourOptions.h).
#ifndef PLM_PYTHON_COLOUR_ARGUMENTS_H
#define PLM_PYTHON_COLOUR_ARGUMENTS_H

#include <optional>
#include <string>

#include "ColourAnalyser.h"
#include "ColourRecords.h"

namespace plm_python {

// Throws std::invalid_argument with the builder's message, before any pixel
// is read, for an unknown mode, a tolerance out of range or a table too
// large. The tolerance counts with the border mode only.
[[nodiscard]] plm_toolkit::ColourAnalyser analyserFor(const std::string& background, int tolerance,
                                                      const std::optional<ColourRecordTuples>& table);

}  // namespace plm_python

#endif
