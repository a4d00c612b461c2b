// The subcommands of the plmimage program. Each adds itself to the program's
// parser; when the user chooses it, its callback runs the work and stores the
// process exit code in `exitCode`.
#ifndef PLM_CLI_COMMANDS_H
#define PLM_CLI_COMMANDS_H

namespace CLI {
class App;
}

namespace plm_cli {

constexpr int kExitOk = 0;           // every input done
constexpr int kExitInputFailed = 1;  // at least one input could not be processed
constexpr int kExitUsage = 2;        // bad command line

void addColoursCommand(CLI::App& app, int& exitCode);
void addSectionCommand(CLI::App& app, int& exitCode);
// `signature` and `similar`.
void addSignatureCommands(CLI::App& app, int& exitCode);

}  // namespace plm_cli

#endif
