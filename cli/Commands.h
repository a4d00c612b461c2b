// The subcommands of the plmimage program. Each adds itself to the program's
// parser; when the user chooses it, its callback runs the work, writing and
// ending through the program's one context.
#ifndef PLM_CLI_COMMANDS_H
#define PLM_CLI_COMMANDS_H

#include "CommandContext.h"

namespace CLI {
class App;
}

namespace plm_cli {

void addColoursCommand(CLI::App& app, CommandContext& context);
void addSectionCommand(CLI::App& app, CommandContext& context);
// `signature` and `similar`.
void addSignatureCommands(CLI::App& app, CommandContext& context);
// `serve`: the catalogue in a browser.
void addServeCommand(CLI::App& app, CommandContext& context);

}  // namespace plm_cli

#endif
