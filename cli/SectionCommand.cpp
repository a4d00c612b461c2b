// Placeholder until the subcommand lands.
#include <CLI/CLI.hpp>

#include "Commands.h"

namespace plm_cli {

void addSectionCommand(CLI::App& app, int& exitCode) {
  CLI::App* command = app.add_subcommand("section", "(not available yet)");
  command->callback([&exitCode] { exitCode = kExitUsage; });
}

}  // namespace plm_cli
