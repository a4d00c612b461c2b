/*
 * Binds three command-line options to the fields of the caller's ColourOptions, which must
 * therefore outlive the parse. CLI11 rejects an unknown mode or an out-of-range tolerance by
 * itself; mistakes between options wait for checkColourChoice.
 */
#include "ColourChoice.h"

#include <CLI/CLI.hpp>

namespace plm_cli {

void addColourChoiceOptions(CLI::App& command, plm_toolkit::ColourOptions& options, const ColourChoiceHelp& help) {
  command.add_option("--background", options.background, help.background)
      ->type_name("MODE")
      ->check(CLI::IsMember({"first", "border", "none"}));
  // Goes through a function, so the field is assigned when the option is given and keeps its unset
  // state otherwise.
  command
      .add_option_function<int>(
          "--tolerance", [&options](const int& value) { options.tolerance = value; }, help.tolerance)
      ->type_name("N")
      ->check(CLI::Range(0, plm_toolkit::kMaxBorderTolerance));
  command.add_option("--table", options.table, help.table)->type_name("FILE");
}

void checkColourChoice(const plm_toolkit::ColourOptions& options) {
  const plm_toolkit::Status checked = plm_toolkit::checkColourOptions(options);
  if (!checked) throw CLI::ValidationError(checked.error());
}

}  // namespace plm_cli
