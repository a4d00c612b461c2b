/*
 * Shapes what the program says about its own command line: help texts, footers and messages for
 * bad usage. usePlainHelp installs a formatter that shows values by valueName, and the two footer
 * functions end their text with the same exit codes. Errors are handled at two points.
 * reportUnknownCommand works on the raw arguments and needs no parse, while reportUsageError, with
 * suggestionFor, rewords a CLI11 error and reads what the parse left in the app, so it belongs
 * after a failed one. Near misses are looked up with nearestName, whose empty result means there
 * is nothing to suggest.
 */
#include "CommandHelp.h"

#include <algorithm>
#include <cstdio>
#include <memory>

#include <CLI/CLI.hpp>

#include "CommandContext.h"
#include "NearestName.h"

namespace plm_cli {

namespace {

using plm_toolkit::nearestName;

constexpr const char* kHelpCommand = "help";
// manPage finds this block in the footers by its first line and cuts there, so the heading "Exit
// codes:" must stay as it is and the block must stay last.
constexpr const char* kExitCodes =
    "Exit codes:\n"
    "  0  every input done\n"
    "  1  at least one input failed (each is named on standard error; the others are still done)\n"
    "  2  bad command line\n";
// Aliases are included, so they are accepted, suggested and listed like the names themselves.
std::vector<std::string> subcommandNames(const CLI::App& app) {
  std::vector<std::string> names;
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

// The callback runs during the parse, long after this function has returned. The shared pointer
// keeps alive the string that the option writes to, while app and context are captured by
// reference and must outlive the parse.
void addHelpCommand(CLI::App& app, CommandContext& context) {
  auto name = std::make_shared<std::string>();
  CLI::App* help = app.add_subcommand(kHelpCommand, "Print the help of the program, or of one SUBCOMMAND");
  help->add_option("SUBCOMMAND", *name, "The subcommand to explain");
  help->callback([&app, &context, name] {
    if (name->empty()) {
      // app.help() would give the help of the subcommand being run: this one.
      context.writeOut(app.get_formatter()->make_help(&app, app.get_name(), CLI::AppFormatMode::Normal));
      return;
    }
    const std::vector<std::string> names = subcommandNames(app);
    // Checked first because get_subcommand throws for a name it does not know.
    if (std::find(names.begin(), names.end(), *name) == names.end()) {
      const std::string near = nearestName(*name, names);
      context.reportError("no subcommand '" + *name + "'" +
                          (near.empty() ? "; the subcommands are " + joined(names) : "; did you mean '" + near + "'?"));
      context.setExitCode(kExitUsage);
      return;
    }
    // The program's name is passed as a prefix, so the usage line reads "plmimage colours" and not
    // just "colours".
    context.writeOut(app.get_subcommand(*name)->help(app.get_name()));
  });
}

namespace {

// CLI11's help without its parser's terms: an option's value by its name
// alone (no "UINT:UINT in [1 - 1024]"), no "Needs:" or "Excludes:" (the
// descriptions say what goes with what), positionals without a type.
class PlainFormatter : public CLI::Formatter {
 public:
  // A text set on the option itself wins over everything else. Otherwise the parts are added in a
  // fixed order, so a required option FILE without an upper limit shows as " FILE ... (required)".
  std::string make_option_opts(const CLI::Option* option) const override {
    if (!option->get_option_text().empty()) return " " + option->get_option_text();
    // An option whose type holds no value shows its bare name.
    if (option->get_type_size() == 0) return "";
    std::string text;
    // A positional is already listed by its name, so a value name beside it would say nothing
    // more.
    if (!option->get_positional()) text += " " + valueName(*option);
    if (option->get_expected_max() == CLI::detail::expected_max_vector_size) text += " ...";
    if (option->get_required()) text += " (required)";
    return text;
  }
};

}  // namespace

// Cuts the type name at the first colon that starts a check's description. "UINT:UINT in [1 -
// 1024]" gives "UINT", since the part after the colon has a space. "N:M:{x,y}" gives "N:M": "M" is
// neither a set nor several words, so that colon belongs to the name. CommandDocs.cpp uses this
// too, to tell which values are paths.
std::string valueName(const CLI::Option& option) {
  // CLI11 joins each check's description to the name with a colon; a check's
  // description is a set ("{first,border,none}") or words ("UINT in [1 - 1024]").
  const std::string type = option.get_type_name();
  for (size_t colon = type.find(':'); colon != std::string::npos; colon = type.find(':', colon + 1)) {
    // Without a further colon the length wraps round to a huge number, and substr then takes the
    // rest of the text.
    const std::string next = type.substr(colon + 1, type.find(':', colon + 1) - colon - 1);
    if (!next.empty() && (next[0] == '{' || next.find(' ') != std::string::npos)) return type.substr(0, colon);
  }
  return type;
}

void usePlainHelp(CLI::App& app) { app.formatter(std::make_shared<PlainFormatter>()); }

// The footer is a heading line, the indented examples, a blank line and the exit codes; manPage
// relies on the exit codes coming last.
void setExamples(CLI::App& command, const std::vector<std::string>& examples) {
  std::string footer = "Examples:\n";
  for (const std::string& example : examples) footer += "  " + example + "\n";
  command.footer(footer + "\n" + kExitCodes);
}

// Same layout as in setExamples. manPage drops the first line and cuts at the exit codes, so an
// example added here reaches the man page by itself.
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

// Walks the raw arguments up to the first word that is not an option or an option's value, and
// judges that word as the subcommand. Returns true once it has printed a message and false when it
// has nothing to object to; the exit code is left to the caller.
bool reportUnknownCommand(const CLI::App& app, const std::vector<std::string>& arguments,
                          const CommandContext& context) {
  // Options of the program that take a value: their value is no command.
  std::vector<std::string> valued;
  for (const CLI::Option* option : app.get_options()) {
    if (option->get_items_expected_max() <= 0) continue;
    for (const std::string& name : option->get_snames()) valued.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) valued.push_back("--" + name);
  }
  std::vector<std::string> known;
  for (const CLI::Option* option : app.get_options()) {
    for (const std::string& name : option->get_snames()) known.push_back("-" + name);
    for (const std::string& name : option->get_lnames()) known.push_back("--" + name);
  }
  for (size_t i = 0; i < arguments.size(); ++i) {
    const std::string& word = arguments[i];
    // After "--" no word is an option any more, so the rest is left to the parser.
    if (word == "--") return false;
    if (word.size() > 1 && word[0] == '-') {
      // "--jobs=4" gives "--jobs".
      const std::string name = word.substr(0, word.find('='));
      // -j4: a short option with its value
      const std::string shortName = word.compare(0, 2, "--") == 0 ? name : word.substr(0, 2);
      if (std::find(valued.begin(), valued.end(), name) != valued.end()) {
        // Without an equals sign the value is the next word and is skipped, or the 4 of "--jobs 4"
        // would be taken for a subcommand. With "--jobs=4" name is shorter than word, and nothing
        // is skipped.
        if (name.size() == word.size()) ++i;
        continue;
      }
      if (std::find(known.begin(), known.end(), name) != known.end() ||
          std::find(valued.begin(), valued.end(), shortName) != valued.end())
        continue;
      // Before the subcommand only the program's options are known.
      const std::string near = nearestName(name, known);
      context.reportError("unknown option '" + name + "'" +
                          (near.empty() ? "; 'plmimage --help' lists the options" : "; did you mean '" + near + "'?"));
      return true;
    }
    const std::vector<std::string> names = subcommandNames(app);
    // From the subcommand on, its own options apply, which are not in known, so checking ends
    // here.
    if (std::find(names.begin(), names.end(), word) != names.end()) return false;
    const std::string near = nearestName(word, names);
    context.reportError("no subcommand '" + word + "'" +
                        (near.empty() ? "; the subcommands are " + joined(names) : "; did you mean '" + near + "'?"));
    return true;
  }
  // Reached when the line is empty or holds only options; usageMessage has words for the
  // subcommand missing then.
  return false;
}

namespace {

// The text after "prefix" up to the first of `ends`, or "".
std::string between(const std::string& text, const std::string& prefix, const std::string& end) {
  // A missing prefix gives "", which callers read as "not this kind of message". An empty end, or
  // one that does not occur, gives everything after the prefix.
  const size_t start = text.find(prefix);
  if (start == std::string::npos) return "";
  const size_t from = start + prefix.size();
  const size_t to = end.empty() ? std::string::npos : text.find(end, from);
  return text.substr(from, to == std::string::npos ? std::string::npos : to - from);
}

// CLI11's messages in this program's words: no parser terms, a lower-case start.
std::string usageMessage(const CLI::App& app, const CLI::ParseError& error) {
  // Recognises CLI11's messages by their wording, one pattern after another. A message that fits
  // none of them is passed on at the end with only its first letter changed, so an unexpected
  // wording still reaches the user.
  const std::string what = error.what();
  // "Could not convert: --top = abc"
  const std::string converted = between(what, "Could not convert: ", "");
  if (!converted.empty()) {
    // "--top = abc" becomes "--top: 'abc' is not a number".
    const size_t equals = converted.find(" = ");
    if (equals != std::string::npos)
      return converted.substr(0, equals) + ": '" + converted.substr(equals + 3) + "' is not a number";
  }
  // "--jobs: Value abc not in range 1 to 1024"
  const std::string value = between(what, ": Value ", " not in range ");
  if (!value.empty()) {
    // Digits are shown bare and anything else in quotes: "--jobs: 5000 is not a whole number from
    // 1 to 1024", but "--jobs: 'abc' is not ...".
    const bool number = value.find_first_not_of("0123456789") == std::string::npos;
    const std::string range = between(what, " not in range ", "");
    return what.substr(0, what.find(": Value ")) + ": " + (number ? value : "'" + value + "'") +
           " is not a whole number from " + range;
  }
  // "--color: sometimes not in {auto,always,never}"
  const std::string choices = between(what, " not in {", "}");
  if (!choices.empty() && what.find(": ") != std::string::npos) {
    const size_t colon = what.find(": ");
    std::string listed = choices;
    // The search resumes two characters on, past the comma and the space just put in, so the same
    // comma is not found again.
    for (size_t comma = listed.find(','); comma != std::string::npos; comma = listed.find(',', comma + 2))
      listed.replace(comma, 1, ", ");
    return what.substr(0, colon) + ": '" + between(what, ": ", " not in {") + "' is none of " + listed;
  }
  if (what == "A subcommand is required") {
    std::vector<std::string> names;
    for (const CLI::App* command : app.get_subcommands([](const CLI::App*) { return true; }))
      names.push_back(command->get_name());
    return "a subcommand is required: " + joined(names) + " ('plmimage --help' tells more)";
  }
  std::string message = what;
  // A capital followed by another capital, a space or a digit is kept, so "The file" becomes "the
  // file" but "WKT text" stays.
  if (!message.empty() && message[0] >= 'A' && message[0] <= 'Z' && (message.size() < 2 || message[1] > 'Z'))
    message[0] = static_cast<char>(message[0] - 'A' + 'a');
  return message;
}

// The subcommand the command line reached, for "see 'plmimage colours --help'".
std::string commandReached(const CLI::App& app) {
  // Without a filter get_subcommands gives the ones the parse met. The loop returns on its first
  // pass, and an empty list falls through to the program's name alone.
  for (const CLI::App* command : app.get_subcommands()) return app.get_name() + " " + command->get_name();
  return app.get_name();
}

}  // namespace

int reportUsageError(const CLI::App& app, const CLI::ParseError& error, const CommandContext& context) {
  // The argument asks for the leftovers of the subcommands as well as the program's own.
  const std::vector<std::string> extras = app.remaining(true);
  const std::string suggestion = suggestionFor(app, error);
  // Only a leftover that looks like an option gets the "unknown option" wording, with the
  // suggestion on the same line. Other errors are reworded by usageMessage, and a suggestion
  // follows as a message of its own.
  if (dynamic_cast<const CLI::ExtrasError*>(&error) != nullptr && !extras.empty() && extras[0].size() > 1 &&
      extras[0][0] == '-') {
    const std::string option = extras[0].substr(0, extras[0].find('='));
    context.reportError("unknown option '" + option + "'" + (suggestion.empty() ? "" : "; " + suggestion));
  } else {
    context.reportError(usageMessage(app, error));
    if (!suggestion.empty()) context.reportError(suggestion);
  }
  context.reportError("see '" + commandReached(app) + " --help'");
  return kExitUsage;
}

// Suggests for leftover words only, so other kinds of error return "". The first leftover with a
// near name decides.
std::string suggestionFor(const CLI::App& app, const CLI::ParseError& error) {
  if (dynamic_cast<const CLI::ExtrasError*>(&error) == nullptr) return "";
  std::vector<std::string> names;
  // Names come from the program and the subcommands the parse reached; an option of some other
  // subcommand would not work here and is not proposed.
  std::vector<const CLI::App*> scopes{&app};
  for (const CLI::App* command : app.get_subcommands()) scopes.push_back(command);
  for (const CLI::App* scope : scopes)
    for (const CLI::Option* option : scope->get_options())
      for (const std::string& name : option->get_lnames()) names.push_back("--" + name);
  for (std::string word : app.remaining(true)) {
    // Needs two hyphens and at least one more character, since only long names are compared.
    if (word.size() < 3 || word.compare(0, 2, "--") != 0) continue;
    word = word.substr(0, word.find('='));
    const std::string near = nearestName(word, names);
    if (!near.empty()) return "did you mean '" + near + "'?";
  }
  return "";
}

}  // namespace plm_cli
