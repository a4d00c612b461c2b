// The inputs of a command: the files, folders and "-" named on the command
// line, and lists of paths given with --files-from, turned into one list of
// files in a stable order.
//
//   InputSources sources;                       // filled by the parser
//   command->add_option("IMAGE", sources.arguments, ...);
//   addFilesFromOption(*command, sources);
//   ...
//   const InputList inputs = expandInputs(sources, InputKind::kImage);
//   for (size_t i = 0; i < inputs.size(); ++i)
//     if (const std::string* why = inputs.problem(i)) report(inputs.path(i), *why); else work(inputs.path(i));
//
// A folder stands for the files below it, walked recursively and sorted by
// path (folder by folder, names in byte order), keeping only the files of
// the kind's extensions (any case) and leaving out hidden files and folders
// (names starting with '.'). Symbolic links to files are followed, links to
// folders are not (no walk can loop). A file named on the command line or in
// a list is taken whatever its name.
//
// A list holds one path a line; empty lines are skipped and a line's final
// carriage return is dropped (lists written on Windows). Its paths are
// taken as if named on the command line, folders walked.
//
// What cannot be expanded (a folder that cannot be read or holds no file of
// the kind, a list that cannot be read) stays in the list at its place as a
// failed input, so that it is reported in order with the rest. A list that
// cannot be read is no image or section: its problem is a whole message that
// names it ("cannot read the list of files 'LIST': <reason>"), said as it is
// (failedInputMessage).
#ifndef PLM_CLI_INPUT_FILES_H
#define PLM_CLI_INPUT_FILES_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "WorkPool.h"

namespace CLI {
class App;
}

namespace plm_cli {

// The name that stands for standard input.
constexpr const char* kStandardInput = "-";

enum class InputKind {
  kImage,         // photos: .png, .jpg, .jpeg; "-" reads one image from standard input
  kSectionText,   // section polygons: .wkt, .geojson, .json; "-" reads one from standard input
  kSectionImage,  // section pictures: .png; files only (the library reads them by path)
};

struct InputSources {
  std::vector<std::string> arguments;  // files, folders, "-"
  std::string filesFrom;               // a list of paths, "-" for standard input; empty for none
};

// Adds --files-from to `command`, filling `sources.filesFrom`.
void addFilesFromOption(CLI::App& command, InputSources& sources);

// The inputs of a command in order, each a path, with or without a problem,
// as the work pool, the workers and the messages take them: read whole
// (InputList, for a command that needs them all before it starts) or as the
// work goes (InputStream).
class CommandInputs : public PoolInputs {
 public:
  // Input `index`, for as long as the pool may use it.
  virtual const std::string& path(size_t index) const = 0;
  // Why the input cannot be worked on, or null for an input to work on.
  virtual const std::string* problem(size_t index) const = 0;
  // Whether the input is the list of files, which could not be read.
  virtual bool isFailedList(size_t index) const = 0;
};

class InputList final : public CommandInputs {
 public:
  size_t size() const { return _paths.size(); }
  bool empty() const { return _paths.empty(); }
  const std::string& path(size_t index) const override { return _paths[index]; }
  const std::vector<std::string>& paths() const { return _paths; }
  const std::string* problem(size_t index) const override;
  bool isFailedList(size_t index) const override;
  bool exists(size_t index) override { return index < _paths.size(); }
  bool mayWait(size_t) const override { return false; }
  size_t knownCount() const override { return _paths.size(); }

  void add(std::string path) { _paths.push_back(std::move(path)); }
  void addProblem(std::string path, std::string why, bool failedList = false);

 private:
  struct Problem {
    std::string why;
    bool failedList;
  };
  std::vector<std::string> _paths;
  std::map<size_t, Problem> _problems;  // few: one per folder or list that failed
};

// Throws CLI::ValidationError when standard input is asked for twice (as
// the list and as an input) or as an input of a kind that takes none.
InputList expandInputs(const InputSources& sources, InputKind kind);

// The same inputs read as they go, for parallelMapOver: the list is read and
// folders are walked only as far as the work has come, and only the inputs
// the map may still use are kept, so a batch of a million paths holds no
// more than a few thousand (and one folder's entries while it is walked).
//
//   InputStream inputs(sources, InputKind::kImage);
//   parallelMapOver(context, inputs, plan, makeWorker, failed, emit);  // workers read inputs.path(i)
class InputStream final : public CommandInputs {
 public:
  // Throws as expandInputs does.
  InputStream(const InputSources& sources, InputKind kind);
  ~InputStream() override;
  InputStream(const InputStream&) = delete;
  InputStream& operator=(const InputStream&) = delete;

  // Whether there is an input `index`; reads on to it. Indices are asked in
  // order; calls must not overlap (the map makes them under its lock).
  bool exists(size_t index) override;
  // Whether exists(index) might wait: the next path comes from a list on a
  // pipe or terminal that has not ended.
  bool mayWait(size_t index) const override;
  // Their number when the command line names files alone (no folder, no
  // list), else kUnknownInputCount: a guide for the threads and the
  // progress bar, counted before any is read.
  size_t knownCount() const override { return _knownCount; }
  const std::string& path(size_t index) const override;
  const std::string* problem(size_t index) const override;
  bool isFailedList(size_t index) const override;

 private:
  struct Reader;
  struct Kept {
    std::string path;
    std::string problem;
    bool failedList = false;
  };
  std::vector<Kept> _kept;  // a ring of the inputs the map may still use
  size_t _produced = 0;
  bool _ended = false;
  size_t _knownCount = kUnknownInputCount;
  std::unique_ptr<Reader> _reader;
};

// The message for input `index` of `inputs`, which has a problem: the list's own message when it is the
// list that failed, else `describe(path, why)` in the command's words
// ("cannot read image 'a.png': <why>").
template <typename Describe>
std::string failedInputMessage(const CommandInputs& inputs, size_t index, Describe&& describe) {
  const std::string& why = *inputs.problem(index);
  return inputs.isFailedList(index) ? why : describe(inputs.path(index), why);
}

// The size of the file in bytes, as the weight of its work; 0 when it
// cannot be told (the reading reports why) and for standard input.
std::uint64_t fileWeight(const std::string& path);

// What a command takes on standard input: its size limit, and what its
// first bytes must be (null: anything), so that an endless stream of
// something else (`cat /dev/zero |`) ends at once, not at the limit.
struct StandardInputRules {
  unsigned long long maxBytes;
  bool (*startsRight)(const unsigned char* bytes, size_t size);
  size_t startBytes;    // how many bytes startsRight looks at
  const char* refusal;  // why, when it says no
};

// Standard input, read once into memory however many inputs name it, by the
// rules of the command (one command a process, so the first rules hold).
class StandardInput {
 public:
  // False with `why` set when it cannot be read, is too large or starts wrong.
  static bool read(const StandardInputRules& rules, const std::vector<unsigned char>*& bytes, std::string& why);
};

}  // namespace plm_cli

#endif
