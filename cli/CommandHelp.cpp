/*
 * Builds the help texts and guesses what a mistyped word was meant to be. The help subcommand and
 * the check of the raw arguments both gather the parser's subcommand names and pass them to
 * nearestName, which first counts slips and then tries the word as the start of a name. Unknown
 * options take the same path after a parse error, with long option names in place of subcommands.
 * No list of names is kept between calls; the parser is asked each time.
 */
#include "CommandHelp.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>

#include "CommandContext.h"

namespace plm_cli {

namespace {

constexpr const char* kHelpCommand = "help";
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0  every input done\n"
    "  1  at least one input failed (each is named on standard error; the others are still done)\n"
    "  2  bad command line\n";
// Words this short are a slip when one letter is off; longer ones, two.
constexpr size_t kShortWord = 4;
constexpr size_t kShortWordSlips = 1;
constexpr size_t kLongWordSlips = 2;
// A start shorter than this is too likely to be something else.
constexpr size_t kShortestStart = 3;

// Letters inserted, removed, changed or two neighbours swapped.
size_t slipsBetween(const std::string& a, const std::string& b) {
  // d[i][j] is the fewest slips between the first i letters of a and the first j of b, so each
  // cell needs only cells filled before it.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // A swap of neighbours costs one slip: "sectoin" is 1 away from "section", where two changed
      // letters would make 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

std::vector<std::string> subcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
  // The always-true filter asks CLI11 for every subcommand defined; without a filter it returns
  // just those given on the command line.
  for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; })) {
    names.push_back(command->get_name());
    for (const std::string& alias : command->get_aliases()) names.push_back(alias);
  }
  return names;
}

std::string joined(const std::vector<std::string>& words) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : ", ") + word;
  return text;
}

}  // namespace

std::string nearestName(const std::string& word, const std::vector<std::string>& names) {
  if (word.empty()) return "";
  std::string best;
  // Starts as the limit, then falls to the best count found. For "colors" the limit is 2;
  // "colours" needs 1 and becomes best.
  size_t bestSlips = word.size() <= kShortWord ? kShortWordSlips : kLongWordSlips;
  bool tie = false;
  for (const std::string& name : names) {
    const size_t slips = slipsBetween(word, name);
    // The second half admits the first name that sits exactly on the limit; after that an equal
    // count is a tie.
    if (slips < bestSlips || (slips == bestSlips && best.empty())) {
      best = name;
      bestSlips = slips;
      tie = false;
    } else if (slips == bestSlips && name != best) {
      tie = true;
    }
  }
  if (!best.empty() && !tie) return best;
  // Reached with no near name or with a tie. "sim" is four letters short of "similar", beyond its
  // limit of 1, yet is found here as its start.
  std::string started;
  for (const std::string& name : names) {
    if (word.size() < kShortestStart || name.compare(0, word.size(), word) != 0) continue;
    if (!started.empty()) return "";  // the start of several names
    started = name;
  }
  return started;
}

void addHelpCommand(CLI::App& app, CommandContext& context) {
  // Shared with the callback, which runs during parsing, after this function has returned; CLI11
  // stores the argument in the same string.
  auto name = std::make_shared<std::string>();
  CLI::App* help = app.add_subcommand(kHelpCommand, "Print the help of the program, or of one SUBCOMMAND");
  help->add_option("SUBCOMMAND", *name, "The subcommand to explain");
  help->callback([&app, &context, name] {
    const std::string program = app.get_name().empty() ? "plmimage" : app.get_name();
    if (name->empty()) {
      context.writeOut(app.help(program));
      return;
    }
    const std::vector<std::string> names = subcommandNames(app);
    // Checked before get_subcommand below, which throws for a name it does not know.
    if (std::find(names.begin(), names.end(), *name) == names.end()) {
      const std::string near = nearestName(*name, names);
      context.reportError("no subcommand '" + *name + "'" +
                          (near.empty() ? "; the subcommands are " + joined(names) : "; did you mean '" + near + "'?"));
      context.setExitCode(kExitUsage);
      return;
    }
    context.writeOut(app.get_subcommand(*name)->help(program));
  });
}

void setExamples(CLI::App& command, const std::vector<std::string>& examples) {
  std::string footer = "Examples:\n";
  for (const std::string& example : examples) footer += "  " + example + "\n";
  command.footer(footer + "\n" + kExitCodes);
}

void setProgramFooter(CLI::App& app) {
  app.footer(std::string("Examples:\n") +
             "  plmimage colours shots/                      main colours of every photo below shots/\n"
             "  plmimage colours --jsonl --files-from list.txt > colours.jsonl\n"
             "  plmimage section beam.wkt -o beam.png        draw a section and tell whether it is a circle\n"
             "  plmimage signature pictures/                 shape signatures of section pictures\n"
             "  plmimage similar query.png pictures/         rank pictures by shape, nearest first\n"
             "  plmimage index --db shop.db shots/           read the images into a catalogue, once\n"
             "  plmimage search --db shop.db --colour red:40 the catalogue's mainly red images\n"
             "  plmimage help colours                        the options of one subcommand\n"
             "\n" +
             kExitCodes);
}

bool reportUnknownCommand(const CLI::App& app, const std::vector<std::string>& arguments,
                          const CommandContext& context) {
  // Options of the program that take a value: their value is no command.
  std::vector<std::string> valued;
  for (const CLI::Option* option : app.get_options()) {
    // Flags take no value and are left out, so the word after a flag is still judged as a possible
    // subcommand.
    if (option->get_items_expected_max() <= 0) continue;
    for (const std::string& name : option->get_snames()) valued.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) valued.push_back("--" + name);
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    if (word == "--") return false;
    if (!word.empty() && word[0] == '-') {
      // Steps over the value too: in "--jobs 4 colurs" the 4 is passed over and "colurs" is
      // judged. "--jobs=4" matches no entry and holds its own value, so just that word is skipped.
      if (std::find(valued.begin(), valued.end(), word) != valued.end()) ++i;
      continue;
    }
    const std::vector<std::string> names = subcommandNames(app);
    if (std::find(names.begin(), names.end(), word) != names.end()) return false;
    const std::string near = nearestName(word, names);
    context.reportError("no subcommand '" + word + "'" +
                        (near.empty() ? "; the subcommands are " + joined(names) : "; did you mean '" + near + "'?"));
    return true;
  }
  return false;
}

std::string suggestionFor(const CLI::App& app, const CLI::ParseError& error) {
  // ExtrasError is the one for leftover words; other parse errors get no suggestion.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr) return "";
  std::vector<std::string> names;
  std::vector<const CLI::App*> scopes{&app};
  // Called without a filter, so only the chosen subcommand's options are offered, next to the
  // program's own.
  for (const CLI::App* command : app.get_subcommands()) scopes.push_back(command);
  for (const CLI::App* scope : scopes)
    for (const CLI::Option* option : scope->get_options())
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  // Passing true also collects the words left over inside subcommands.
  for (std::string word : app.remaining(true)) {
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) continue;
    // Cuts off a value, "--jsn=x" to "--jsn"; with no '=' the word stays whole. The dashes count
    // as letters, so this one has five and may be two slips off.
    word = word.substr(0, word.find('='));
    const std::string near = nearestName(word, names);
    if (!near.empty()) return "did you mean '" + near + "'?";
  }
  return "";
}

}  // namespace plm_cli
