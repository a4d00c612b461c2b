/*
 * Builds the man page and the bash and zsh completion scripts as text, by walking a CLI::App and
 * reading its subcommands, options, descriptions and footers. manPage and shellCompletion are the
 * ways in, and both rest on the same small readers of options at the top. Descriptions are escaped
 * for their target on the way out, by roff for man and by zshText for zsh. No state is kept
 * between calls, but the app must already hold its subcommands, options and footers, since what is
 * added later does not show up in the text.
 */
#include "CommandDocs.h"

#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "CommandHelp.h"

namespace plm_cli {

namespace {

// The filter accepts everything on purpose: called without one, CLI11 returns the subcommands met
// while parsing, not the declared ones.
std::vector<const CLI::App*> subcommandsOf(const CLI::App& app) {
  return app.get_subcommands([](const CLI::App*) { return true; });
}

// Options as people see them in --help: the hidden ones left out.
std::vector<const CLI::Option*> shownOptions(const CLI::App& app, bool positional) {
  std::vector<const CLI::Option*> options;
  // CLI11 hides an option whose group is empty. The positional flag splits the rest in two, so a
  // caller that wants both kinds calls twice, as manPage does.
  for (const CLI::Option* option : app.get_options())
    if (!option->get_group().empty() && option->get_positional() == positional) options.push_back(option);
  return options;
}

// Short names come before long ones, as in -j, --jobs. A purely positional option has neither and
// gives an empty list.
std::vector<std::string> namesOf(const CLI::Option& option) {
  std::vector<std::string> names;
  for (const std::string& name : option.get_snames()) names.push_back("-" + name);
  for (const std::string& name : option.get_lnames()) names.push_back("--" + name);
  return names;
}

// A flag expects no items, so its maximum is 0.
bool takesValue(const CLI::Option& option) { return option.get_items_expected_max() > 0; }

// The words an option's value is one of ("first", "border", "none"), from its
// check; none when any value will do.
std::vector<std::string> valueChoices(const CLI::Option& option) {
  // For TEXT:{first,border,none} open is 4 and close is 23, so the loop reads the 17 characters
  // from index 6.
  const std::string type = option.get_type_name();
  const size_t open = type.find(":{");
  const size_t close = type.find('}', open);
  std::vector<std::string> choices;
  if (open == std::string::npos || close == std::string::npos) return choices;
  std::string word;
  for (char c : type.substr(open + 2, close - open - 2)) {
    if (c == ',') {
      choices.push_back(word);
      word.clear();
    } else {
      word += c;
    }
  }
  // No comma follows the last choice, so the loop leaves it in word.
  choices.push_back(word);
  return choices;
}

// Values that name files or folders; the others (N, K, NAME, ...) have no completion.
bool valueIsPath(const CLI::Option& option) {
  // Works on the name as help shows it, with the checks cut off by valueName. A name with a dot in
  // it, such as out.png, counts as a path. A new path option under any other name has to be added
  // here, or both scripts will offer no files after it.
  const std::string name = valueName(option);
  return name == "FILE" || name == "LIST" || name.find('.') != std::string::npos || name == "OUT";
}

// An empty list gives empty text, and the separator is added only once text holds something.
std::string joined(const std::vector<std::string>& words, const std::string& between) {
  std::string text;
  for (const std::string& word : words) text += (text.empty() ? "" : between) + word;
  return text;
}

// ---- man ----------------------------------------------------------------

// Text as roff reads it literally: backslashes and hyphens escaped, no line
// starting with a control character.
std::string roff(const std::string& text) {
  // A leading dot or quote would start a roff request, so the zero-width \& goes before it; a bare
  // hyphen may be typeset as a typographic one, so it becomes \-. For example, ".a-b" turns into
  // "\&.a\-b". Macros must be added outside this function, since their own backslashes would be
  // escaped too.
  std::string out;
  bool lineStart = true;
  for (char c : text) {
    if (lineStart && (c == '.' || c == '\'')) out += "\\&";
    if (c == '\\')
      out += "\\e";
    else if (c == '-')
      out += "\\-";
    else
      out += c;
    lineStart = c == '\n';
  }
  return out;
}

// The .TP macro takes the next line as the tag and what follows as the indented body, so the names
// and the value have to stay on one line, with the description below. A positional has no dashed
// names and shows its own name in italics instead.
std::string manOptions(const std::vector<const CLI::Option*>& options) {
  std::string text;
  for (const CLI::Option* option : options) {
    std::vector<std::string> names;
    for (const std::string& name : namesOf(*option)) names.push_back("\\fB" + roff(name) + "\\fR");
    text += ".TP\n" + (option->get_positional() ? "\\fI" + roff(option->get_name()) + "\\fR" : joined(names, ", "));
    if (takesValue(*option) && !option->get_positional()) text += " \\fI" + roff(valueName(*option)) + "\\fR";
    text += "\n" + roff(option->get_description()) + "\n";
  }
  return text;
}

// Uses a plain CLI::Formatter, whatever formatter the app has. The label and the trailing newlines
// go because the result is put on a single .B line.
std::string usageOf(const CLI::App& command, const std::string& name) {
  std::string usage = CLI::Formatter().make_usage(&command, name);
  const std::string label = "Usage: ";
  if (usage.compare(0, label.size(), label) == 0) usage.erase(0, label.size());
  while (!usage.empty() && usage.back() == '\n') usage.pop_back();
  return usage;
}

// ---- bash ---------------------------------------------------------------

std::string bashWords(const std::vector<const CLI::Option*>& options) {
  std::vector<std::string> words;
  for (const CLI::Option* option : options)
    for (const std::string& name : namesOf(*option)) words.push_back(name);
  return joined(words, " ");
}

// Collects three pieces for the script: the subcommand names, one case arm per option that takes a
// value, and one arm per subcommand with its options.
std::string bashCompletion(const CLI::App& app) {
  std::vector<std::string> commands;
  for (const CLI::App* command : subcommandsOf(app)) commands.push_back(command->get_name());
  // What follows an option: its choices, nothing (a number, a name) or a path.
  std::string values;
  std::vector<const CLI::Option*> all = shownOptions(app, false);
  for (const CLI::App* command : subcommandsOf(app))
    for (const CLI::Option* option : shownOptions(*command, false)) all.push_back(option);
  std::vector<std::string> seen;
  for (const CLI::Option* option : all) {
    // Flags and path options get no arm, so the script goes on past this case to its general
    // rules.
    if (!takesValue(*option) || valueIsPath(*option)) continue;
    const std::string pattern = joined(namesOf(*option), "|");
    bool known = false;
    // The case sees only the previous word, not the subcommand, so options with the same names
    // share one arm. The first one met decides the choices, and the program's own options are
    // listed first.
    for (const std::string& earlier : seen) known = known || earlier == pattern;
    if (known) continue;
    seen.push_back(pattern);
    const std::vector<std::string> choices = valueChoices(*option);
    // With choices the arm offers them; without, it is a bare return, which leaves COMPREPLY empty
    // so that nothing is suggested for a number or a name.
    values += "    " + pattern + ") " +
              (choices.empty() ? std::string("return")
                               : "COMPREPLY=($(compgen -W \"" + joined(choices, " ") + "\" -- \"$cur\")); return") +
              " ;;\n";
  }
  // The $options inside each arm is expanded when the script runs, so a subcommand's options are
  // added to the program's rather than replacing them.
  std::string perCommand;
  for (const CLI::App* command : subcommandsOf(app))
    perCommand +=
        "    " + command->get_name() + ") options=\"$options " + bashWords(shownOptions(*command, false)) + "\" ;;\n";
  // The script takes the first earlier word that names a subcommand as the one in force. Values of
  // options are settled first and return; then come option names if the current word starts with a
  // hyphen, subcommand names if none is in force or it is help, and file names otherwise.
  return "# bash completion for plmimage (made by plmimage --generate bash)\n"
         "_plmimage() {\n"
         "  local cur=${COMP_WORDS[COMP_CWORD]} prev=${COMP_WORDS[COMP_CWORD-1]} command= i\n"
         "  for ((i = 1; i < COMP_CWORD; i++)); do\n"
         "    case ${COMP_WORDS[i]} in\n"
         "      " +
         joined(commands, "|") +
         ") command=${COMP_WORDS[i]}; break ;;\n"
         "    esac\n"
         "  done\n"
         "  case $prev in\n" +
         values +
         "  esac\n"
         "  local options=\"" +
         bashWords(shownOptions(app, false)) +
         "\"\n"
         "  case $command in\n" +
         perCommand +
         "  esac\n"
         "  if [[ $cur == -* ]]; then\n"
         "    COMPREPLY=($(compgen -W \"$options\" -- \"$cur\"))\n"
         "  elif [[ -z $command || $command == help ]]; then\n"
         "    COMPREPLY=($(compgen -W \"" +
         joined(commands, " ") +
         "\" -- \"$cur\"))\n"
         "  else\n"
         "    compopt -o filenames 2>/dev/null\n"
         "    COMPREPLY=($(compgen -f -- \"$cur\"))\n"
         "  fi\n"
         "}\n"
         "complete -F _plmimage plmimage\n";
}

// ---- zsh ----------------------------------------------------------------

// Inside a single-quoted zsh word, and inside an _arguments description.
std::string zshText(const std::string& text) {
  // Keeps the first sentence only, as the text before the first ". ", or all of it if there is
  // none. A single quote closes the quoted word, adds an escaped quote and opens it again. Square
  // brackets delimit the description in a spec and become round ones; a colon separates fields and
  // gets a backslash. So "Top [N]: count. More" becomes "Top (N)\: count".
  std::string out;
  for (char c : text.substr(0, text.find(". "))) {
    if (c == '\'')
      out += "'\\''";
    else if (c == '[' || c == ']')
      out += c == '[' ? '(' : ')';
    else if (c == ':')
      out += "\\:";
    else
      out += c;
  }
  return out;
}

// The _arguments specs of options, each a single-quoted word.
std::vector<std::string> zshSpecs(const std::vector<const CLI::Option*>& options) {
  std::vector<std::string> specs;
  for (const CLI::Option* option : options) {
    std::string action;
    // The action follows the value's name: a list of choices, _files for a path, or a single
    // space, which tells _arguments that a value is needed but has no matches.
    if (takesValue(*option)) {
      const std::vector<std::string> choices = valueChoices(*option);
      action = ":" + zshText(valueName(*option)) + ":" +
               (!choices.empty()       ? "(" + joined(choices, " ") + ")"
                : valueIsPath(*option) ? "_files"
                                       : " ");
    }
    // An option with no upper limit on its values gets a leading *, without which _arguments stops
    // offering it after its first use.
    const bool repeated = option->get_expected_max() == CLI::detail::expected_max_vector_size;
    for (const std::string& name : namesOf(*option))
      specs.push_back("'" + std::string(repeated ? "*" : "") + name + "[" + zshText(option->get_description()) + "]" +
                      action + "'");
  }
  return specs;
}

// Each subcommand goes into the script twice: as a name with its description for the list, and as
// a case arm that calls _arguments with the program's specs and its own.
std::string zshCompletion(const CLI::App& app) {
  std::vector<std::string> names;
  std::string commands;
  for (const CLI::App* command : subcommandsOf(app)) {
    names.push_back(command->get_name());
    commands += "    '" + command->get_name() + ":" + zshText(command->get_description()) + "'\n";
  }
  std::string cases;
  for (const CLI::App* command : subcommandsOf(app)) {
    std::vector<std::string> specs = zshSpecs(shownOptions(*command, false));
    // help takes one subcommand name; any other subcommand with a shown positional completes files
    // for all its arguments.
    if (command->get_name() == "help")
      specs.push_back("'1:subcommand:(" + joined(names, " ") + ")'");
    else if (!shownOptions(*command, true).empty())
      specs.push_back("'*:file:_files'");
    cases += "        " + command->get_name() + ")\n          _arguments -s \"${program[@]}\" \\\n            " +
             joined(specs, " \\\n            ") + "\n          ;;\n";
  }
  // The #compdef line has to come first, because compinit looks for it there. The *::argument spec
  // narrows the words to those from the subcommand on, which is why $line[1] is its name. The
  // closing call makes the first, autoloaded run complete as well as define the function.
  return "#compdef plmimage\n"
         "# zsh completion for plmimage (made by plmimage --generate zsh)\n"
         "_plmimage() {\n"
         "  local -a program commands\n"
         "  program=(\n    " +
         joined(zshSpecs(shownOptions(app, false)), "\n    ") +
         "\n  )\n"
         "  commands=(\n" +
         commands +
         "  )\n"
         "  local curcontext=$curcontext state line\n"
         "  _arguments -C \"${program[@]}\" '1:subcommand:->subcommand' '*::argument:->argument'\n"
         "  case $state in\n"
         "    subcommand) _describe subcommand commands ;;\n"
         "    argument)\n"
         "      case $line[1] in\n" +
         cases +
         "      esac\n"
         "      ;;\n"
         "  esac\n"
         "}\n"
         "_plmimage \"$@\"\n";
}

}  // namespace

// The sections are appended in the order they appear on the page. Text from the app passes through
// roff, while the fixed strings are already roff.
std::string manPage(const CLI::App& app, const std::string& version) {
  std::string page = ".TH PLMIMAGE 1 \"\" \"" + roff(version) + "\" \"User Commands\"\n";
  // The description is expected to read "name: text"; the part after the first ": " becomes the
  // summary.
  page += ".SH NAME\nplmimage \\- " + roff(app.get_description().substr(app.get_description().find(": ") + 2)) + "\n";
  page += ".SH SYNOPSIS\n";
  for (const CLI::App* command : subcommandsOf(app))
    page += ".B " + roff(usageOf(*command, app.get_name() + " " + command->get_name())) + "\n.br\n";
  page +=
      ".SH DESCRIPTION\n"
      "plmimage counts the pixels of product photos against named HSV colour boxes and reports their main "
      "colours with their shares in percent; draws section polygons (WKT, GeoJSON) as 200 x 200 pictures and "
      "tells which outlines are circles; ranks section pictures by shape; and keeps both in a catalogue file "
      "that answers colour and shape searches. \\fBplmimage help\\fR \\fISUBCOMMAND\\fR shows the help of "
      "one subcommand.\n";
  page += ".SH OPTIONS\nThe options of the program, before or after the subcommand.\n" +
          manOptions(shownOptions(app, false));
  page += ".SH SUBCOMMANDS\n";
  for (const CLI::App* command : subcommandsOf(app)) {
    page += ".SS \"" + roff(command->get_name()) + "\"\n" + roff(command->get_description()) + "\n";
    page += ".PP\n.B " + roff(usageOf(*command, app.get_name() + " " + command->get_name())) + "\n";
    page += manOptions(shownOptions(*command, true)) + manOptions(shownOptions(*command, false));
    // The exit codes end the footer and are the same for each subcommand, so they are cut here and
    // printed once, under EXIT STATUS. .nf keeps the line breaks of the examples.
    std::string footer = command->get_footer();
    const size_t exitCodes = footer.find("Exit codes:");
    if (exitCodes != std::string::npos) footer.erase(exitCodes);
    while (!footer.empty() && footer.back() == '\n') footer.pop_back();
    if (!footer.empty()) page += ".PP\n.nf\n" + roff(footer) + "\n.fi\n";
  }
  // The program's footer serves two sections: its tail gives EXIT STATUS and is then erased, and
  // what is left gives EXAMPLES. The exit codes must therefore be copied out before the erase.
  std::string footer = app.get_footer();
  const size_t exitCodes = footer.find("Exit codes:");
  if (exitCodes != std::string::npos) {
    page += ".SH EXIT STATUS\n.nf\n" + roff(footer.substr(exitCodes + std::string("Exit codes:\n").size()));
    while (page.back() == '\n') page.pop_back();
    // Added by hand because the shared text does not mention that search also ends with 1 when no
    // image matched.
    page += "\n  1  also: search found no image\n.fi\n";
    footer.erase(exitCodes);
  }
  while (!footer.empty() && footer.back() == '\n') footer.pop_back();
  // Drops the footer's first line, its "Examples:" heading, which the section title replaces.
  page += ".SH EXAMPLES\n.nf\n" + roff(footer.substr(footer.find('\n') + 1)) + "\n.fi\n";
  page +=
      ".SH ENVIRONMENT\n.TP\n\\fBNO_COLOR\\fR\nSet to anything but the empty text: no colour swatches (as "
      "\\fB\\-\\-color never\\fR).\n"
      ".TP\n\\fBSignature2DRadialOrder\\fR, \\fBSignature2DAngularOrder\\fR, \\fBSignature2DOrderExponent\\fR\n"
      "The orders and the exponent of the shape signature (default 3, 12 and 0).\n";
  return page;
}

std::string shellCompletion(const CLI::App& app, const std::string& shell) {
  if (shell == "bash") return bashCompletion(app);
  if (shell == "zsh") return zshCompletion(app);
  return "";
}

}  // namespace plm_cli
