/*
 * Turns arguments, folders and a list of files into one ordered sequence of inputs, each a path
 * with perhaps a problem. The Reader takes the arguments first and then the list's lines, and
 * replaces a folder by the entries of its walk. InputStream pulls from it only in exists() and
 * keeps the latest results in a ring of slots, so exists(i) must come before path(i), problem(i)
 * or isFailedList(i). expandInputs() drains such a stream into an InputList for callers that need
 * everything at once. Standard input as an input is read separately, once for the whole process,
 * by StandardInput::read().
 */
#include "InputFiles.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>

#include <CLI/CLI.hpp>

#include "FolderWalk.h"
#include "NameText.h"
#include "VyxPixelImage.h"

namespace plm_cli {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = 1 << 16;
// Longer than PATH_MAX: no such line names a file.
constexpr size_t kLongestListLine = 4096;

// Used only for walking folders; a file named directly is passed on whatever its extension.
std::vector<std::string> extensionsOf(InputKind kind) {
  switch (kind) {
    case InputKind::kImage:
      return plm_toolkit::kImageExtensions;
    case InputKind::kSectionText:
      return {".wkt", ".geojson", ".json"};
    case InputKind::kSectionImage:
      return {".png"};
  }
  return {};
}

std::string describeKind(InputKind kind) {
  switch (kind) {
    case InputKind::kImage:
      return plm_toolkit::kNoImagesInFolder;
    case InputKind::kSectionText:
      return "no section files (.wkt, .geojson, .json) in this folder";
    case InputKind::kSectionImage:
      return "no section images (.png) in this folder";
  }
  return "";
}

// A path that cannot be examined counts as no folder, so it passes on as a plain file name and
// keeps its place among the inputs.
bool isFolder(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

std::string systemReason(const char* what, int error) { return std::string(what) + ": " + std::strerror(error); }

// Standard input can be consumed only once, so it cannot serve as list and input together. Throws
// before anything is read.
void checkStandardInput(const InputSources& sources, InputKind kind) {
  for (const std::string& argument : sources.arguments) {
    if (argument != kStandardInput) continue;
    if (kind == InputKind::kSectionImage)
      throw CLI::ValidationError("'-' (standard input)", "section images are read from files");
    if (sources.filesFrom == kStandardInput)
      throw CLI::ValidationError("'-' (standard input)", "it cannot be both the list of files and an input");
  }
}

}  // namespace

// Where the stream stands: the arguments, then the list, each argument or
// line a file or a folder walk (FolderWalk.h).
struct InputStream::Reader {
  // Copies the arguments and the list's name, so the stream does not depend on the caller keeping
  // its InputSources.
  Reader(const InputSources& sources, InputKind kind)
      : arguments(sources.arguments), listPath(sources.filesFrom), kind(kind), extensions(extensionsOf(kind)) {}
  ~Reader() {
    if (list && list != stdin) std::fclose(list);
  }

  // Whether the next input may have to wait for a line of the list.
  bool mayWait() const {
    // Entries left in a walk and remaining arguments come before the list, so while there are any,
    // the next input does not depend on it.
    if ((walk && walk->entriesLeft()) || argumentIndex < arguments.size() || listPath.empty() || listDone) return false;
    struct stat info;
    const int fd = list ? fileno(list) : listPath == kStandardInput ? STDIN_FILENO : -1;
    // A regular file can be read to its end without waiting for anyone; a pipe or a terminal may
    // keep the reader waiting for its next line.
    return fd >= 0 && fstat(fd, &info) == 0 && !S_ISREG(info.st_mode);
  }

  // The next input, or false at the end. `failedList` tells the list that
  // could not be read from any other input with a problem.
  bool next(std::string& path, std::string& problem, bool& failedList) {
    problem.clear();
    failedList = false;
    // Goes round again when a walk has run out or a folder has just been opened, as neither yields
    // an input by itself.
    for (;;) {
      if (walk) {
        if (walk->next(path, problem)) return true;
        walk.reset();
      }
      std::string argument;
      if (!nextArgument(argument, path, problem)) {
        // nextArgument() empties `path` first, so a path found here can only be the list's name.
        // The failure is returned as one last input; listDone is set by then, so the following
        // call ends the stream.
        failedList = !path.empty();  // the list stands where it failed, with its problem
        return failedList;
      }
      // Must come before the folder test: for a line left out, nextArgument() returns true with an
      // empty argument.
      if (!lineProblem.empty()) {
        // A line left out stands where it was, named by the list.
        path = listPath;
        problem = std::move(lineProblem);
        lineProblem.clear();
        failedList = true;
        return true;
      }
      if (!isFolder(argument)) {
        path = argument;
        return true;
      }
      walk.emplace(argument, extensions, describeKind(kind));
    }
  }

 private:
  // The next argument or line of the list into `argument`; false when there
  // is none, with `path` and `problem` set when the list failed.
  bool nextArgument(std::string& argument, std::string& path, std::string& problem) {
    path.clear();
    if (argumentIndex < arguments.size()) {
      argument = arguments[argumentIndex++];
      return true;
    }
    if (listPath.empty() || listDone) return false;
    if (!list && !openList(path, problem)) return false;
    // One path a line (or, with --null, up to each NUL); empty lines
    // skipped, a final carriage return dropped (lists written on Windows). A
    // line holding a NUL or longer than any path is left out, named.
    const int separator = nulSeparatedNames() ? '\0' : '\n';
    argument.clear();
    bool holdsNul = false;
    bool tooLong = false;
    // True when the line gives next() something to return: a path, or lineProblem for a line left
    // out. An empty line gives false but is still counted, so the number in a message matches the
    // line's place in the list.
    auto finishLine = [&] {
      ++lineNumber;
      // With --null a carriage return is kept, as it may be part of the name.
      if (separator == '\n' && !argument.empty() && argument.back() == '\r') argument.pop_back();
      if (!holdsNul && !tooLong) return !argument.empty();
      lineProblem = "line " + std::to_string(lineNumber) + " of the list of files '" + listPath + "' " +
                    (holdsNul ? "holds a NUL byte (use --null for a list of NUL-separated names)"
                              : "is longer than any path (" + std::to_string(kLongestListLine) + " bytes)") +
                    "; it is left out";
      argument.clear();
      return true;
    };
    for (int c; (c = std::getc(list)) != EOF;) {
      if (c == separator) {
        if (finishLine()) return true;
        holdsNul = tooLong = false;
        continue;
      }
      // Reached only in lists of lines: with --null the NUL is the separator and was handled
      // above.
      if (c == '\0') holdsNul = true;
      // The rest of an overlong line is read but not stored, which bounds the memory and leaves
      // the next line to start in the right place. A line of 4096 bytes still fits; one more byte
      // marks it.
      if (argument.size() >= kLongestListLine) {
        tooLong = true;
        continue;
      }
      argument += static_cast<char>(c);
    }
    // After a read error the unfinished line is dropped, since it may be only part of a name.
    if (std::ferror(list)) return listFailed(errno, path, problem);
    listDone = true;
    // A last line without a separator still counts: "a\nb" yields b here. After "a\n" the rest is
    // empty, and false with an empty path means a plain end.
    return finishLine();
  }

  // Standard input as it is; a named list opened without waiting for a
  // FIFO's writer (one without reads as empty), a device refused unread
  // (/dev/zero would never end) unless it is a terminal.
  bool openList(std::string& path, std::string& problem) {
    if (listPath == kStandardInput) {
      list = stdin;
      return true;
    }
    const int fd = ::open(listPath.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (fd < 0) return listFailed(errno, path, problem);
    struct stat info;
    if (fstat(fd, &info) != 0) {
      // Saved first, because close() may change errno.
      const int error = errno;
      ::close(fd);
      return listFailed(error, path, problem);
    }
    if ((S_ISCHR(info.st_mode) || S_ISBLK(info.st_mode)) && !isatty(fd)) {
      ::close(fd);
      listDone = true;
      path = listPath;
      problem = "cannot read the list of files '" + listPath + "': is a device, not a file";
      return false;
    }
    // Only the opening should not wait. With the flag left on, a read from a FIFO whose writer is
    // slow would fail instead of waiting for data.
    const int flags = fcntl(fd, F_GETFL);
    if (flags >= 0) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
    // From here the stream owns the descriptor and the destructor closes both; until then each
    // failing branch closes it itself.
    list = fdopen(fd, "rb");
    if (!list) {
      const int error = errno;
      ::close(fd);
      return listFailed(error, path, problem);
    }
    return true;
  }

  // Returns false so that callers can return its result directly. The path it sets is what
  // distinguishes a failure from the end of the list.
  bool listFailed(int error, std::string& path, std::string& problem) {
    listDone = true;
    path = listPath;
    problem = systemReason(("cannot read the list of files '" + listPath + "'").c_str(), error);
    return false;
  }

  const std::vector<std::string> arguments;
  size_t argumentIndex = 0;
  const std::string listPath;
  std::FILE* list = nullptr;
  bool listDone = false;
  size_t lineNumber = 0;
  // Set by nextArgument() for a line left out, then taken and cleared by next().
  std::string lineProblem;
  const InputKind kind;
  const std::vector<std::string> extensions;
  std::optional<plm_toolkit::FolderWalk> walk;
};

InputStream::InputStream(const InputSources& sources, InputKind kind) : _kept(kMaxInputsAhead + 1) {
  checkStandardInput(sources, kind);
  _reader.reset(new Reader(sources, kind));
  // Without a list or a folder each argument gives exactly one input, so the count is known before
  // reading; otherwise it is left unset here.
  if (sources.filesFrom.empty() && std::none_of(sources.arguments.begin(), sources.arguments.end(), isFolder))
    _knownCount = sources.arguments.size();
}

InputStream::~InputStream() = default;

bool InputStream::exists(size_t index) {
  while (_produced <= index && !_ended) {
    // An input stays readable until its slot comes round again: in a ring of 5 slots, input 7 lies
    // in slot 2 until input 12 is asked for. The reader writes into the slot even when it finds
    // the end, so the oldest input is lost then too.
    Kept& slot = _kept[_produced % _kept.size()];
    if (!_reader->next(slot.path, slot.problem, slot.failedList)) {
      _ended = true;
      _reader.reset();  // the list is closed as soon as it is read
      break;
    }
    ++_produced;
  }
  return index < _produced;
}

// The test of _ended must come before the call, since exists() releases the reader at the end.
bool InputStream::mayWait(size_t index) const { return index >= _produced && !_ended && _reader->mayWait(); }

// The reference points into the ring, so its text changes when the slot is used again; copy it to
// keep it longer.
const std::string& InputStream::path(size_t index) const { return _kept[index % _kept.size()].path; }

const std::string* InputStream::problem(size_t index) const {
  const Kept& slot = _kept[index % _kept.size()];
  return slot.problem.empty() ? nullptr : &slot.problem;
}

bool InputStream::isFailedList(size_t index) const { return _kept[index % _kept.size()].failedList; }

void addFilesFromOption(CLI::App& command, InputSources& sources) {
  command
      .add_option("--files-from", sources.filesFrom,
                  "Also take the inputs listed in LIST, one path a line ('-': read the list from standard input; "
                  "with --null, NUL-separated)")
      ->type_name("LIST");
}

const std::string* InputList::problem(size_t index) const {
  const auto found = _problems.find(index);
  return found == _problems.end() ? nullptr : &found->second.why;
}

bool InputList::isFailedList(size_t index) const {
  const auto found = _problems.find(index);
  return found != _problems.end() && found->second.failedList;
}

// The problem is stored under the current size, which is the index its path takes in the next
// step; swapping the two would attach it to the wrong input.
void InputList::addProblem(std::string path, std::string why, bool failedList) {
  _problems.emplace(_paths.size(), Problem{std::move(why), failedList});
  _paths.push_back(std::move(path));
}

// Returns only when the list has ended. Each input is copied right after exists() fetched it,
// while its slot still holds it.
InputList expandInputs(const InputSources& sources, InputKind kind) {
  InputStream stream(sources, kind);
  InputList list;
  for (size_t i = 0; stream.exists(i); ++i) {
    if (const std::string* why = stream.problem(i))
      list.addProblem(stream.path(i), *why, stream.isFailedList(i));
    else
      list.add(stream.path(i));
  }
  return list;
}

// Zero means that the size is unknown as well as that the file is empty; a failure is not reported
// here.
std::uint64_t fileWeight(const std::string& path) {
  if (path == kStandardInput) return 0;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

bool StandardInput::read(const StandardInputRules& rules, const std::vector<unsigned char>*& bytes, std::string& why) {
  static std::once_flag once;
  static std::vector<unsigned char> content;
  static std::string failure;
  // Only the first call's rules apply; later calls get the same bytes or the same failure, and
  // calls made meanwhile wait. Exceptions for lack of memory are caught inside, because one
  // leaving call_once would let the next call start again on input already partly consumed.
  std::call_once(once, [&rules] {
    try {
      unsigned char buffer[kReadChunk];
      size_t count;
      // Without a check of the beginning, the input counts as already checked.
      bool started = !rules.startsRight;
      while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        // Tested before the chunk is added, so the content never exceeds the limit, while input of
        // exactly maxBytes is accepted.
        if (content.size() + count > rules.maxBytes) {
          failure = "standard input too large: more than the limit of " + std::to_string(rules.maxBytes) + " bytes";
          break;
        }
        content.insert(content.end(), buffer, buffer + count);
        // Runs once, as soon as startBytes are there, so the wrong kind of input is refused early
        // instead of being read up to the limit.
        if (!started && content.size() >= rules.startBytes) {
          started = true;
          if (!rules.startsRight(content.data(), content.size())) {
            failure = rules.refusal;
            break;
          }
        }
      }
      if (failure.empty() && std::ferror(stdin)) failure = std::string("cannot read: ") + std::strerror(errno);
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    }
    // Swapping with an empty vector gives the memory back, which clear() need not do. After a
    // failure callers therefore get an empty vector, not a partial one.
    if (!failure.empty()) std::vector<unsigned char>().swap(content);
  });
  bytes = &content;
  why = failure;
  return failure.empty();
}

}  // namespace plm_cli
