// Placeholder until the subcommand lands.
#include <CLI/CLI.hpp>

#include "Commands.h"

namespace plm_cli {

void addColoursCommand(CLI::App& app, int& exitCode) {
  CLI::App* command = app.add_subcommand("colours", "(not available yet)");
  command->callback([&exitCode] { exitCode = kExitUsage; });
}

}  // namespace plm_cli
