// Help for people: `plmimage help [SUBCOMMAND]`, examples and exit codes at
// the end of every --help, and "did you mean" for a misspelt subcommand or
// option.
#ifndef PLM_CLI_COMMAND_HELP_H
#define PLM_CLI_COMMAND_HELP_H

#include <string>
#include <vector>

namespace CLI {
class App;
class Option;
class ParseError;
}  // namespace CLI

namespace plm_cli {

class CommandContext;

// The name of an option's value as given ("N", "NAME:PERCENT"), without
// the descriptions of its checks that CLI11 adds ("N:UINT in [1 - 1024]").
std::string valueName(const CLI::Option& option);

// Help texts in the program's words; call before adding the subcommands,
// which take the program's formatter.
void usePlainHelp(CLI::App& app);

// Adds `help [SUBCOMMAND]`, which prints the program's or that subcommand's help.
void addHelpCommand(CLI::App& app, CommandContext& context);

// Ends the subcommand's --help with its examples (lines of "command  what it
// does") and the exit codes.
void setExamples(CLI::App& command, const std::vector<std::string>& examples);
// The same for the program's own --help, listing one example per subcommand.
void setProgramFooter(CLI::App& app);

// When an option before the subcommand is none of the program's, or the
// first word that is no option of the program names no subcommand, says so on the error stream with the nearest name
// and returns true (the program then exits with the usage code).
bool reportUnknownCommand(const CLI::App& app, const std::vector<std::string>& arguments,
                          const CommandContext& context);

// Says what is wrong with the command line, every line with the program's
// prefix, with "did you mean" where a slip is likely; returns the usage code.
int reportUsageError(const CLI::App& app, const CLI::ParseError& error, const CommandContext& context);

// For a parse error that is an unknown option of a subcommand, the line
// "did you mean '--json'?" to print after CLI11's own message, or "".
std::string suggestionFor(const CLI::App& app, const CLI::ParseError& error);

}  // namespace plm_cli

#endif
