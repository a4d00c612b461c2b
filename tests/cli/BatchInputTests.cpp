// Batches through the built program: results stream out in input order while
// later inputs are still worked on, folders are walked, lists and standard
// input are read, --jsonl reads back, and slips on the command line get a
// suggestion.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "../colour/ColourTestImages.h"
#include "TestSupport.h"

namespace {

using namespace plm_colour_test;

std::string shellQuoted(const std::string& text) { return plm_test::ShellQuoted(text); }

plm_test::CommandResult plmimage(const std::string& arguments) {
  return plm_test::RunCommand(shellQuoted(PLM_CLI_PATH) + " " + arguments);
}

std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// The "file" of each JSON line.
std::vector<std::string> filesOfJsonLines(const std::string& text) {
  std::vector<std::string> files;
  for (const std::string& line : linesOf(text)) files.push_back(nlohmann::json::parse(line).at("file"));
  return files;
}

void writeText(const std::string& path, const std::string& text) {
  FILE* file = std::fopen(path.c_str(), "wb");
  ASSERT_NE(file, nullptr) << path;
  std::fwrite(text.data(), 1, text.size(), file);
  std::fclose(file);
}

// A picture of `width` x `height` whose main colour changes with `seed`, so
// that every file gives its own report.
bool writePhoto(const std::string& path, int width, int height, int seed) {
  const Rgb colours[] = {kRed, {0, 0, 255}, {0, 160, 0}, {255, 255, 0}, {128, 128, 128}};
  std::vector<Rgb> pixels(static_cast<size_t>(width) * height, colours[seed % 5]);
  for (size_t i = 0; i < pixels.size(); i += 3 + seed % 4) pixels[i] = colours[(seed + 1) % 5];
  pixels[0] = kWhite;
  return writeRgbPng(path, width, height, pixels);
}

// The program with its standard input and output on pipes held here.
class RunningProgram {
 public:
  explicit RunningProgram(const std::vector<std::string>& arguments) {
    int in[2];
    int out[2];
    if (pipe(in) != 0 || pipe(out) != 0) return;
    std::vector<char*> argv{const_cast<char*>(PLM_CLI_PATH)};
    for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    _pid = fork();
    if (_pid == 0) {
      dup2(in[0], STDIN_FILENO);
      dup2(out[1], STDOUT_FILENO);
      close(in[0]);
      close(in[1]);
      close(out[0]);
      close(out[1]);
      execv(PLM_CLI_PATH, argv.data());
      _exit(127);
    }
    close(in[0]);
    close(out[1]);
    _in = in[1];
    _out = out[0];
  }
  ~RunningProgram() {
    closeInput();
    if (_out >= 0) close(_out);
    if (_pid > 0) {
      kill(_pid, SIGKILL);
      waitpid(_pid, nullptr, 0);
    }
  }

  bool started() const { return _pid > 0; }

  // Reads standard output until it holds `wanted` or `seconds` pass; true
  // when it does.
  bool readUntil(const std::string& wanted, double seconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    while (_output.find(wanted) == std::string::npos) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (left.count() <= 0 || !readSome(static_cast<int>(left.count()))) return false;
    }
    return true;
  }

  void writeInput(const std::string& bytes) {
    signal(SIGPIPE, SIG_IGN);  // a program that died must fail the test, not end it
    size_t done = 0;
    while (done < bytes.size()) {
      const ssize_t wrote = write(_in, bytes.data() + done, bytes.size() - done);
      if (wrote <= 0) break;
      done += static_cast<size_t>(wrote);
    }
  }
  void closeInput() {
    if (_in >= 0) close(_in);
    _in = -1;
  }

  // Reads to the end and waits; the exit code, or -1.
  int finish() {
    while (readSome(10000)) {
    }
    int status = 0;
    const pid_t pid = _pid;
    _pid = -1;
    if (waitpid(pid, &status, 0) != pid) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }

  const std::string& output() const { return _output; }

 private:
  bool readSome(int milliseconds) {
    pollfd ready{_out, POLLIN, 0};
    if (poll(&ready, 1, milliseconds) <= 0) return false;
    char buffer[4096];
    const ssize_t got = read(_out, buffer, sizeof buffer);
    if (got <= 0) return false;
    _output.append(buffer, static_cast<size_t>(got));
    return true;
  }

  pid_t _pid = -1;
  int _in = -1;
  int _out = -1;
  std::string _output;
};

class BatchInputs : public testing::Test {
 protected:
  void SetUp() override {
    // Sizes from a pixel to a third of a megapixel, out of order.
    const int kSides[] = {1, 600, 3, 40, 500, 2, 90, 350, 7, 250, 16, 450, 5, 120, 1, 300};
    for (int i = 0; i < static_cast<int>(sizeof kSides / sizeof kSides[0]); ++i) {
      const std::string path = _dir.file("photo-" + std::to_string(i) + ".png");
      ASSERT_TRUE(writePhoto(path, kSides[i], kSides[i] / 2 + 1, i));
      _photos.push_back(path);
    }
  }

  std::string photoArguments() const {
    std::string arguments;
    for (const std::string& photo : _photos) arguments += " " + shellQuoted(photo);
    return arguments;
  }

  plm_test::TempDir _dir;
  std::vector<std::string> _photos;
};

// Under eight workers the larger photos are started first, yet the report
// is the one-worker report, and each result is out while a later input (a
// photo still to come on standard input) is not finished.
TEST_F(BatchInputs, ResultsStreamInInputOrderUnderEightWorkers) {
  const plm_test::CommandResult reference = plmimage("-j 1 colours" + photoArguments());
  ASSERT_EQ(reference.exitCode, 0) << reference.err;

  std::vector<std::string> arguments{"-j", "8", "colours"};
  arguments.insert(arguments.end(), _photos.begin(), _photos.end());
  arguments.push_back("-");
  RunningProgram program(arguments);
  ASSERT_TRUE(program.started());
  EXPECT_TRUE(program.readUntil(reference.out, 20.0)) << "printed before standard input ended:\n" << program.output();
  EXPECT_EQ(program.output(), reference.out) << "nothing of the later input yet";
  program.writeInput(plm_test::ReadFile(_photos[0]));
  program.closeInput();
  EXPECT_EQ(program.finish(), 0);
  const plm_test::CommandResult first = plmimage("colours " + shellQuoted(_photos[0]));
  EXPECT_EQ(program.output(), reference.out + "\n-" + first.out.substr(_photos[0].size()));
}

// A list on a pipe is read as the work goes: the first paths' results are
// out while the list is still open, for a batch of any length.
// On a terminal a batch shows a progress bar on the error stream, unless
// --no-progress or --quiet says not to; the results are the same.
TEST_F(BatchInputs, TheProgressBarIsShownUnlessTurnedOff) {
  if (std::system("command -v script >/dev/null 2>&1") != 0) GTEST_SKIP() << "no 'script' to give a terminal";
  const std::string bar = "/16\r";  // "[####   ] 3/16", redrawn
  for (const char* options : {"", "--no-progress", "--quiet", "-q"}) {
    const std::string command =
        shellQuoted(PLM_CLI_PATH) + " -j 2 " + options + " colours" + photoArguments() + " >/dev/null";
    const plm_test::CommandResult result = plm_test::RunCommand("script -qec " + shellQuoted(command) + " /dev/null");
    EXPECT_EQ(result.exitCode, 0) << options;
    EXPECT_EQ(result.out.find(bar) != std::string::npos, *options == '\0') << options << ": " << result.out;
  }
}

TEST_F(BatchInputs, AListIsReadAsTheWorkGoes) {
  const std::string square = _dir.file("square.wkt");
  writeText(square, "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))");
  const std::string picture = _dir.file("square.png");
  ASSERT_EQ(plmimage("section " + shellQuoted(square) + " -o " + shellQuoted(picture)).exitCode, 0);
  struct Case {
    const char* command;
    std::string input;
  };
  const Case kCases[] = {{"colours", _photos[1]}, {"signature", picture}};
  for (const Case& c : kCases) {
    const plm_test::CommandResult reference = plmimage(std::string(c.command) + " --jsonl " + shellQuoted(c.input));
    ASSERT_EQ(reference.exitCode, 0) << c.command << reference.err;
    RunningProgram program({"-j", "4", c.command, "--jsonl", "--files-from", "-"});
    ASSERT_TRUE(program.started());
    program.writeInput(c.input + "\n" + c.input + "\n");
    EXPECT_TRUE(program.readUntil(reference.out + reference.out, 20.0)) << c.command << ": " << program.output();
    program.writeInput(c.input + "\n");
    program.closeInput();
    EXPECT_EQ(program.finish(), 0) << c.command;
    EXPECT_EQ(program.output(), reference.out + reference.out + reference.out) << c.command;
  }
}

// Folders are walked in path order, subfolders where their names stand;
// hidden entries and files of other kinds are left out; a folder with
// nothing to do is a failed input at its place.
TEST_F(BatchInputs, FoldersAreWalkedInPathOrderByEverySubcommand) {
  namespace fs = std::filesystem;
  const std::string shots = _dir.file("shots");
  for (const char* folder :
       {"shots", "shots/b", "shots/b/deep", "shots/.cache", "shots/empty", "sections", "sections/more"})
    ASSERT_TRUE(fs::create_directory(_dir.file(folder)));
  const std::vector<std::pair<std::string, std::string>> photos = {
      {"shots/c.png", "shots/c.png"},   {"shots/b/deep/x.JPG", "shots/b/deep/x.JPG"},
      {"shots/a.jpeg", "shots/a.jpeg"}, {"shots/b/y.png", "shots/b/y.png"},
      {"shots/.hidden.png", ""},        {"shots/.cache/z.png", ""},
      {"shots/notes.txt", ""},
  };
  for (const auto& photo : photos) fs::copy_file(_photos[1], _dir.file(photo.first));
  const plm_test::CommandResult colours =
      plmimage("colours --jsonl " + shellQuoted(shots) + " " + shellQuoted(shots + "/empty"));
  EXPECT_EQ(colours.exitCode, 1) << "shots/empty holds nothing";
  EXPECT_EQ(filesOfJsonLines(colours.out),
            (std::vector<std::string>{shots + "/a.jpeg", shots + "/b/deep/x.JPG", shots + "/b/y.png", shots + "/c.png",
                                      shots + "/empty"}));
  EXPECT_EQ(colours.err, "plmimage: cannot read image '" + shots +
                             "/empty': no PNG or JPEG files (.png, .jpg, .jpeg) in this folder\n");

  const std::string square = "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))";
  writeText(_dir.file("sections/b.wkt"), square);
  writeText(_dir.file("sections/more/c.geojson"), R"({"type": "Polygon", "coordinates": [[[0,0],[3,0],[0,3]]]})");
  writeText(_dir.file("sections/a.json"), R"({"type": "Polygon", "coordinates": [[[0,0],[5,0],[5,1]]]})");
  writeText(_dir.file("sections/notes.txt"), square);
  const std::string pictures = _dir.file("pictures");
  ASSERT_TRUE(fs::create_directory(pictures));
  const plm_test::CommandResult section =
      plmimage("section --jsonl " + shellQuoted(_dir.file("sections")) + " -o " + shellQuoted(pictures));
  EXPECT_EQ(section.exitCode, 0) << section.err;
  const std::string sections = _dir.file("sections");
  EXPECT_EQ(filesOfJsonLines(section.out),
            (std::vector<std::string>{sections + "/a.json", sections + "/b.wkt", sections + "/more/c.geojson"}));
}

TEST_F(BatchInputs, ListsAndStandardInput) {
  // A list on standard input, with an empty line and a line ending of CR LF.
  const std::string list = _photos[2] + "\n\n" + _photos[0] + "\r\n" + _photos[2] + "\n";
  writeText(_dir.file("list.txt"), list);
  const plm_test::CommandResult listed =
      plmimage("colours --jsonl --files-from - < " + shellQuoted(_dir.file("list.txt")));
  EXPECT_EQ(listed.exitCode, 0) << listed.err;
  EXPECT_EQ(filesOfJsonLines(listed.out), (std::vector<std::string>{_photos[2], _photos[0], _photos[2]}));

  // Named inputs come first, then the list's.
  const plm_test::CommandResult both =
      plmimage("colours --jsonl " + shellQuoted(_photos[1]) + " --files-from " + shellQuoted(_dir.file("list.txt")));
  EXPECT_EQ(filesOfJsonLines(both.out), (std::vector<std::string>{_photos[1], _photos[2], _photos[0], _photos[2]}));

  // '-' as an image, named twice: read once, reported twice.
  const plm_test::CommandResult piped =
      plmimage("colours - " + shellQuoted(_photos[3]) + " - < " + shellQuoted(_photos[3]));
  EXPECT_EQ(piped.exitCode, 0) << piped.err;
  const plm_test::CommandResult named = plmimage("colours " + shellQuoted(_photos[3]));
  const std::string report = named.out.substr(_photos[3].size());
  EXPECT_EQ(piped.out, "-" + report + "\n" + named.out + "\n-" + report);

  // A section from standard input.
  writeText(_dir.file("square.wkt"), "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))");
  const plm_test::CommandResult section =
      plmimage("section - -o " + shellQuoted(_dir.file("s.png")) + " < " + shellQuoted(_dir.file("square.wkt")));
  EXPECT_EQ(section.exitCode, 0) << section.err;
  EXPECT_EQ(section.out, "- -> " + _dir.file("s.png") + ": not a circle [fit 3%]\n");

  struct Case {
    const char* name;
    std::string arguments;
    int exitCode;
    std::string error;
  };
  const Case kCases[] = {
      {"standard input as the list and as an image", "colours --files-from - - < /dev/null", 2, "cannot be both"},
      {"standard input as a section image", "signature - < /dev/null", 2, "read from files"},
      {"a list that is missing", "colours --files-from " + shellQuoted(_dir.file("none.txt")), 1,
       "plmimage: cannot read the list of files '" + _dir.file("none.txt") + "': No such file or directory\n"},
      {"an empty image on standard input", "colours - < /dev/null", 1, "cannot read image '-': "},
      // Endless: read no further than what shows it wrong, or than the limit of its kind.
      {"zeros as an image on standard input", "colours - < /dev/zero", 1,
       "cannot read image '-': not a PNG or JPEG file\n"},
      {"zeros as a section on standard input",
       "section --max-vertices 1000 - -o " + shellQuoted(_dir.file("zeros.png")) + " < /dev/zero", 1,
       "-: standard input too large: more than the limit of 16777216 bytes (--max-vertices sets it: 64 bytes a "
       "vertex)\n"},
  };
  for (const Case& c : kCases) {
    const plm_test::CommandResult result = plmimage(c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.name << ": " << result.err;
    EXPECT_NE(result.err.find(c.error), std::string::npos) << c.name << ": " << result.err;
  }
}

// A list that cannot be read is named as the list, not as an image or a
// section, by every command; the inputs beside it are still done.
TEST_F(BatchInputs, AListThatCannotBeReadIsNamedAsTheList) {
  const std::string list = _dir.file("none.txt");
  const std::string square = _dir.file("square.wkt");
  writeText(square, "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))");
  const std::string picture = _dir.file("square.png");
  ASSERT_EQ(plmimage("section " + shellQuoted(square) + " -o " + shellQuoted(picture)).exitCode, 0);
  const std::string copy = _dir.file("square copy.png");
  std::filesystem::copy_file(picture, copy);
  const std::string pictures = _dir.file("pictures");
  std::filesystem::create_directory(pictures);
  const std::string photo = shellQuoted(_photos[1]);
  const std::string fromList = " --files-from " + shellQuoted(list);
  struct Case {
    std::string arguments;
    std::string done;  // what the output shows of the other input
  };
  const Case kCases[] = {
      {"colours " + photo + fromList, _photos[1] + "\n"},
      {"colours --learn red " + photo + fromList, ""},
      {"signature " + shellQuoted(picture) + fromList, "square.png\t"},
      {"similar " + shellQuoted(picture) + " " + shellQuoted(copy) + fromList, "0.000000\t" + copy},
      {"section " + shellQuoted(square) + " -o " + shellQuoted(pictures) + fromList, " -> "},
      {"index --db " + shellQuoted(_dir.file("shop.db")) + " " + photo + fromList, ": 1 image read"},
  };
  for (const Case& c : kCases) {
    const plm_test::CommandResult result = plmimage(c.arguments);
    EXPECT_EQ(result.exitCode, 1) << c.arguments;
    EXPECT_EQ(result.err, "plmimage: cannot read the list of files '" + list + "': No such file or directory\n")
        << c.arguments;
    EXPECT_NE(result.out.find(c.done), std::string::npos) << c.arguments << ": " << result.out;
  }
}

// Each line is one object with the fields of the --json entries, failures
// included where --json has them.
TEST_F(BatchInputs, JsonLinesReadBackAsTheJsonEntries) {
  const std::string missing = shellQuoted(_dir.file("missing.png"));
  const std::string inputs = photoArguments() + " " + missing;
  const plm_test::CommandResult json = plmimage("-j 4 colours --json" + inputs);
  const plm_test::CommandResult jsonl = plmimage("-j 4 colours --jsonl" + inputs);
  EXPECT_EQ(jsonl.exitCode, 1);
  EXPECT_EQ(jsonl.err, json.err);
  const nlohmann::json entries = nlohmann::json::parse(json.out);
  const std::vector<std::string> lines = linesOf(jsonl.out);
  ASSERT_EQ(lines.size(), entries.size());
  for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(nlohmann::json::parse(lines[i]), entries[i]) << lines[i];
  EXPECT_TRUE(entries.back().contains("error"));
}

// A section whose JSON document needs far more memory than the address
// space allows (every "{}" of its 16 MiB is an object of its own) runs out of
// memory for that input only: it is named, the sections beside it are drawn.
TEST_F(BatchInputs, AnInputThatRunsOutOfMemoryIsNamedAndTheOthersDone) {
  if (plm_test::UnderSanitizerOrValgrind()) GTEST_SKIP() << "no address space limit under a sanitizer or valgrind";
  constexpr int kAddressSpaceKiB = 400 * 1024;
  writeText(_dir.file("a.wkt"), "POLYGON ((0 0, 4 0, 4 4, 0 4, 0 0))");
  writeText(_dir.file("b.wkt"), "POLYGON ((0 0, 4 0, 0 4, 0 0))");
  std::string objects = "{\"type\":\"Polygon\",\"coordinates\":[";
  while (objects.size() < (16u << 20) - 8) objects += "{},";
  objects += "{}]}";
  const std::string bomb = _dir.file("bomb.json");
  writeText(bomb, objects);
  const std::string pictures = _dir.file("pictures");
  ASSERT_TRUE(std::filesystem::create_directory(pictures));
  for (const char* jobs : {"1", "3"}) {
    const plm_test::CommandResult result =
        plm_test::RunCommand("ulimit -v " + std::to_string(kAddressSpaceKiB) + "; exec " + shellQuoted(PLM_CLI_PATH) +
                             " -j " + jobs + " section " + shellQuoted(_dir.file("a.wkt")) + " " + shellQuoted(bomb) +
                             " " + shellQuoted(_dir.file("b.wkt")) + " -o " + shellQuoted(pictures));
    EXPECT_EQ(result.exitCode, 1) << jobs << " jobs: " << result.err;
    EXPECT_EQ(result.err, "plmimage: " + bomb + ": out of memory\n") << jobs << " jobs";
    EXPECT_EQ(result.out, _dir.file("a.wkt") + " -> " + pictures + "/a.png: not a circle [fit 3%]\n" +
                              _dir.file("b.wkt") + " -> " + pictures + "/b.png: not a circle [fit 3%]\n")
        << jobs << " jobs";
  }
}

TEST(CommandLine, SlipsGetASuggestionAndHelpShowsExamplesAndExitCodes) {
  struct Case {
    std::string arguments;
    std::string error;
  };
  const Case kCases[] = {
      {"colors a.png", "plmimage: no subcommand 'colors'; did you mean 'colours'?\n"},
      {"-j 2 colour a.png", "plmimage: no subcommand 'colour'; did you mean 'colours'?\n"},
      {"sectoin a.wkt -o a.png", "plmimage: no subcommand 'sectoin'; did you mean 'section'?\n"},
      {"simlar q.png .", "plmimage: no subcommand 'simlar'; did you mean 'similar'?\n"},
      {"sig a.png", "plmimage: no subcommand 'sig'; did you mean 'signature'?\n"},
      {"frobnicate",
       "plmimage: no subcommand 'frobnicate'; the subcommands are colours, section, signature, "
       "similar, index, search, serve, help\n"},
      {"help colors", "plmimage: no subcommand 'colors'; did you mean 'colours'?\n"},
      {"--verison", "plmimage: unknown option '--verison'; did you mean '--version'?\n"},
      {"--hlep colours", "plmimage: unknown option '--hlep'; did you mean '--help'?\n"},
      {"-j 2 --jbos 3 colours a.png", "plmimage: unknown option '--jbos'; did you mean '--jobs'?\n"},
      {"--frobnicate colours a.png", "plmimage: unknown option '--frobnicate'; 'plmimage --help' lists the options\n"},
      {"colours --jsno a.png",
       "plmimage: unknown option '--jsno'; did you mean '--json'?\nplmimage: see 'plmimage colours --help'\n"},
      {"",
       "plmimage: a subcommand is required: colours, section, signature, similar, index, search, serve, help "
       "('plmimage --help' tells more)\nplmimage: see 'plmimage --help'\n"},
      {"--jobs abc colours a.png",
       "plmimage: --jobs: 'abc' is not a whole number from 1 to 1024\nplmimage: see 'plmimage colours --help'\n"},
      {"search --db x.db --colour red:1 --top abc",
       "plmimage: --top: 'abc' is not a number\nplmimage: see 'plmimage search --help'\n"},
      {"--color sometimes colours a.png",
       "plmimage: --color: 'sometimes' is none of auto, always, never\nplmimage: see 'plmimage colours --help'\n"},
  };
  for (const Case& c : kCases) {
    const plm_test::CommandResult result = plmimage(c.arguments);
    EXPECT_EQ(result.exitCode, 2) << c.arguments;
    EXPECT_EQ(result.out, "") << c.arguments;
    EXPECT_EQ(result.err.substr(result.err.find("plmimage: ")), c.error) << c.arguments;
  }
  const std::string version = plmimage("--version").out;
  EXPECT_EQ(version.rfind("plmimage ", 0), 0u) << version;
  for (const char* arguments : {"-V", "colours -V"}) {
    const plm_test::CommandResult result = plmimage(arguments);
    EXPECT_EQ(result.exitCode, 0) << arguments;
    EXPECT_EQ(result.out, version) << arguments;
  }
  // `help` alone is the program's help, named as the program is, whatever the path it was started by.
  const plm_test::CommandResult program = plmimage("help");
  EXPECT_EQ(program.exitCode, 0);
  EXPECT_EQ(program.out, plmimage("--help").out);
  EXPECT_EQ(program.out.find("Usage: plmimage [OPTIONS] SUBCOMMAND\n"), program.out.find('\n') + 1) << program.out;

  for (const char* command : {"colours", "section", "signature", "similar"}) {
    const plm_test::CommandResult help = plmimage(std::string("help ") + command);
    EXPECT_EQ(help.exitCode, 0) << command;
    EXPECT_EQ(help.out, plmimage(std::string(command) + " --help").out) << command;
    EXPECT_NE(help.out.find("Examples:\n  plmimage " + std::string(command)), std::string::npos) << command;
    EXPECT_NE(help.out.find("Exit codes:\n  0  every input done\n"), std::string::npos) << command;
    EXPECT_NE(help.out.find("--files-from"), std::string::npos) << command;
  }
  // Help in the program's words, not its parser's.
  for (const char* command : {"", "colours", "section", "signature", "similar", "index", "search"}) {
    const std::string help = plmimage(std::string(command) + " --help").out;
    for (const char* internal : {"Excludes", "Needs:", "UINT", "TEXT", "INT:", " in [", "REQUIRED", "{"})
      EXPECT_EQ(help.find(internal), std::string::npos) << command << ": " << internal << "\n" << help;
  }
}

}  // namespace
