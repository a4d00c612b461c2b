// Placeholder until the subcommands land.
#include <CLI/CLI.hpp>

#include "Commands.h"

namespace plm_cli {

void addSignatureCommands(CLI::App& app, int& exitCode) {
  app.add_subcommand("signature", "(not available yet)")->callback([&exitCode] { exitCode = kExitUsage; });
  app.add_subcommand("similar", "(not available yet)")->callback([&exitCode] { exitCode = kExitUsage; });
}

}  // namespace plm_cli
