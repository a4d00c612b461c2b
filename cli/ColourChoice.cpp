#include "ColourChoice.h"

#include <memory>

#include <CLI/CLI.hpp>

#include "BuiltinColourTables.h"

namespace plm_cli {

void addColourChoiceOptions(CLI::App& command, ColourChoice& choice) {
  command
      .add_option("--background", choice.background,
                  "What is not counted, as for colours: 'first' (default), 'border' or 'none'")
      ->type_name("MODE")
      ->check(CLI::IsMember({"first", "border", "none"}));
  command
      .add_option_function<int>(
          "--tolerance",
          [&choice](const int& value) {
            choice.tolerance = value;
            choice.toleranceGiven = true;
          },
          "With --background border: the border region's tolerance, as for colours")
      ->type_name("N")
      ->check(CLI::Range(0, plm_toolkit::kMaxBorderTolerance));
  command
      .add_option("--table", choice.tableFile,
                  "Count with the colour table in FILE (JSON), or the built-in 'basic' or 'predefined', as for colours")
      ->type_name("FILE");
}

bool analyserFor(const ColourChoice& choice, plm_toolkit::ColourAnalyser& analyser, std::string& error) {
  if (choice.toleranceGiven && choice.background != "border") {
    error = "--tolerance applies to --background border only";
    return false;
  }
  plm_toolkit::BackgroundOptions background;
  plm_toolkit::parseBackgroundMode(choice.background, background.mode);
  background.tolerance = choice.tolerance;
  analyser = plm_toolkit::ColourAnalyser(background);
  if (choice.tableFile.empty()) return true;
  plm_toolkit::ColourTable table;
  if (!plm_toolkit::loadNamedColourTable(choice.tableFile, table, error)) return false;
  std::string why;
  if (!analyser.useTable(table, why)) {
    error = "table '" + choice.tableFile + "': " + why;
    return false;
  }
  return true;
}

}  // namespace plm_cli
