// How `index` counts colours: the background rule and the colour table,
// chosen with the options `colours` has for them, and the toolkit analyser
// they make.
#ifndef PLM_CLI_COLOUR_CHOICE_H
#define PLM_CLI_COLOUR_CHOICE_H

#include <string>

#include "BackgroundPrepass.h"
#include "ColourAnalyser.h"

namespace CLI {
class App;
}

namespace plm_cli {

struct ColourChoice {
  std::string background = "first";
  int tolerance = plm_toolkit::kDefaultBorderTolerance;
  bool toleranceGiven = false;
  std::string tableFile;  // empty: the predefined boxes
};

// --background MODE, --tolerance N, --table FILE.
void addColourChoiceOptions(CLI::App& command, ColourChoice& choice);

// False, with `error` naming the fault, when the table cannot be read or
// used, or --tolerance comes without --background border.
bool analyserFor(const ColourChoice& choice, plm_toolkit::ColourAnalyser& analyser, std::string& error);

}  // namespace plm_cli

#endif
