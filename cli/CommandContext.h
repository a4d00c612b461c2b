// What every subcommand of plmimage shares: where its results and messages
// go, how many inputs it may work on at once, and the exit code it ends with.
//
//   void addThingCommand(CLI::App& app, CommandContext& context) {
//     ...
//     command->callback([&context, options] { context.setExitCode(runThing(context, *options)); });
//   }
//
// main() makes one context, lets --jobs set its limit, and returns finish().
#ifndef PLM_CLI_COMMAND_CONTEXT_H
#define PLM_CLI_COMMAND_CONTEXT_H

#include <cstddef>
#include <cstdio>
#include <string>

namespace plm_cli {

constexpr int kExitOk = 0;           // every input done
constexpr int kExitInputFailed = 1;  // at least one input could not be processed
constexpr int kExitUsage = 2;        // bad command line
constexpr int kExitNoMatch = 1;      // search: no image matched

class CommandContext {
 public:
  explicit CommandContext(std::FILE* out = stdout, std::FILE* err = stderr) : _out(out), _err(err) {}
  CommandContext(const CommandContext&) = delete;
  CommandContext& operator=(const CommandContext&) = delete;

  std::FILE* out() const { return _out; }
  std::FILE* err() const { return _err; }

  // "plmimage: <message>" on the error stream, after whatever results are
  // already buffered, so that both streams keep their order on one terminal.
  void reportError(const std::string& message) const;
  void writeOut(const std::string& text) const;

  // --color: "auto" (swatches on a terminal, unless NO_COLOR is set or
  // TERM is dumb), "always" or "never".
  std::string& colourWhen() { return _colourWhen; }
  bool swatchesWanted() const;
  // --quiet: no progress bar and no notes; --no-progress: no progress bar.
  bool& quiet() { return _quiet; }
  bool& noProgress() { return _noProgress; }
  bool progressWanted() const { return !_quiet && !_noProgress; }
  // "plmimage: <message>" as reportError, unless --quiet: for what is worth
  // knowing but no failure (a warning, a note on how the work was done).
  void reportNote(const std::string& message) const;

  // --jobs: inputs worked on at once; 0 means one per processor.
  unsigned& jobsLimit() { return _jobsLimit; }
  // Threads for `inputs` inputs: the limit (or the processors), never more
  // than there are inputs or than threadsWithinAddressSpace, at least one.
  unsigned workerCount(size_t inputs) const;

  void setExitCode(int code) { _exitCode = code; }
  int exitCode() const { return _exitCode; }

  // Flushes the results and returns the exit code: results that never
  // reached their reader (a full disk, a closed pipe) are a failure.
  int finish();

 private:
  std::FILE* _out;
  std::FILE* _err;
  unsigned _jobsLimit = 0;
  int _exitCode = kExitOk;
  std::string _colourWhen = "auto";
  bool _quiet = false;
  bool _noProgress = false;
};

// Under an address-space limit (ulimit -v) every thread's stack counts
// against it, used or not: the threads whose stacks take at most an eighth
// of the limit (SIZE_MAX without a limit), at least one.
size_t threadsWithinAddressSpace();

}  // namespace plm_cli

#endif
