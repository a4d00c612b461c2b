// The man page and the shell completions, made from the program's own
// subcommands, options and help texts, so that they never fall behind them.
// The build runs `plmimage --generate man|bash|zsh` and installs the output.
#ifndef PLM_CLI_COMMAND_DOCS_H
#define PLM_CLI_COMMAND_DOCS_H

#include <string>

namespace CLI {
class App;
}  // namespace CLI

namespace plm_cli {

// The page plmimage(1), in man's roff.
std::string manPage(const CLI::App& app, const std::string& version);

// A completion script for "bash" or "zsh"; "" for another shell.
std::string shellCompletion(const CLI::App& app, const std::string& shell);

}  // namespace plm_cli

#endif
