// The colour options of `colours` and `index` as the command line takes
// them: --background MODE, --tolerance N and --table FILE, read into the
// toolkit's ColourOptions, which checks them and makes the analyser
// (ColourOptions.h).
//
//   plm_toolkit::ColourOptions colours;
//   addColourChoiceOptions(command, colours);
//   ... in the command's callback, before any work:
//   checkColourChoice(colours);  // a mistake is a usage error
//   plm_toolkit::Outcome<plm_toolkit::ColourAnalyser> analyser = plm_toolkit::colourAnalyserFor(colours);
#ifndef PLM_CLI_COLOUR_CHOICE_H
#define PLM_CLI_COLOUR_CHOICE_H

#include <string>

#include "ColourOptions.h"

namespace CLI {
class App;
}

namespace plm_cli {

// What the help says of each option.
struct ColourChoiceHelp {
  std::string background = "What is not counted, as for colours: 'first' (default), 'border' or 'none'";
  std::string tolerance = "With --background border: the border region's tolerance, as for colours";
  std::string table =
      "Count with the colour table in FILE (JSON), or the built-in 'basic' or 'predefined', as for colours";
};

// --background MODE, --tolerance N, --table FILE.
void addColourChoiceOptions(CLI::App& command, plm_toolkit::ColourOptions& options,
                            const ColourChoiceHelp& help = ColourChoiceHelp());

// Throws the usage error (CLI::ValidationError) that names a mistake in the
// options themselves, such as --tolerance without --background border.
void checkColourChoice(const plm_toolkit::ColourOptions& options);

}  // namespace plm_cli

#endif
