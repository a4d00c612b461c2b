#include "InputFiles.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <new>
#include <system_error>

#include <CLI/CLI.hpp>

#include "VyxPixelImage.h"

namespace plm_cli {

namespace fs = std::filesystem;

namespace {

constexpr size_t kReadChunk = 1 << 16;

std::vector<std::string> extensionsOf(InputKind kind) {
  switch (kind) {
    case InputKind::kImage:
      return {".png", ".jpg", ".jpeg"};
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
      return "no PNG or JPEG files (.png, .jpg, .jpeg) in this folder";
    case InputKind::kSectionText:
      return "no section files (.wkt, .geojson, .json) in this folder";
    case InputKind::kSectionImage:
      return "no section images (.png) in this folder";
  }
  return "";
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

bool hidden(const fs::path& path) {
  const std::string name = path.filename().string();
  return !name.empty() && name[0] == '.';
}

bool isFolder(const std::string& path) {
  std::error_code ignored;
  return fs::is_directory(path, ignored);
}

// Adds the files of the kind below `folder` in walk order: a folder's
// entries by name, each subfolder walked where its name stands. A subfolder
// that cannot be read is a failed input at its place; the rest goes on.
// The walk keeps its own stack, so a deep tree costs memory, not the
// program's stack.
void walkFolder(const std::string& folder, InputKind kind, InputList& list) {
  const std::vector<std::string> extensions = extensionsOf(kind);
  const size_t before = list.size();
  struct Entry {
    fs::path path;
    bool folder;
  };
  std::vector<Entry> pending{{fs::path(folder), true}};
  while (!pending.empty()) {
    const Entry entry = std::move(pending.back());
    pending.pop_back();
    if (!entry.folder) {
      list.add(entry.path.string());
      continue;
    }
    std::error_code error;
    std::vector<Entry> children;
    for (fs::directory_iterator it(entry.path, error), end; !error && it != end; it.increment(error)) {
      if (hidden(it->path())) continue;
      std::error_code typeError;
      // Links to folders are not entered, so no walk can loop.
      if (it->is_directory(typeError) && !it->is_symlink(typeError)) {
        children.push_back({it->path(), true});
      } else if (it->is_regular_file(typeError)) {
        const std::string extension = lowered(it->path().extension().string());
        if (std::find(extensions.begin(), extensions.end(), extension) != extensions.end())
          children.push_back({it->path(), false});
      }
    }
    if (error) {
      list.addProblem(entry.path.string(), "cannot read this folder: " + error.message());
      continue;
    }
    std::sort(children.begin(), children.end(),
              [](const Entry& a, const Entry& b) { return a.path.filename() < b.path.filename(); });
    for (auto child = children.rbegin(); child != children.rend(); ++child) pending.push_back(std::move(*child));
  }
  if (list.size() == before) list.addProblem(folder, describeKind(kind));
}

void addArgument(const std::string& argument, InputKind kind, InputList& list) {
  if (isFolder(argument))
    walkFolder(argument, kind, list);
  else
    list.add(argument);
}

// Hands each non-empty line to `take`, without its line ending; one line
// is held at a time, so a list of a million paths is not held twice.
template <typename Take>
bool readLines(std::FILE* file, Take take) {
  std::string line;
  auto end = [&] {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) take(line);
    line.clear();
  };
  for (int c; (c = std::getc(file)) != EOF;) {
    if (c == '\n')
      end();
    else
      line += static_cast<char>(c);
  }
  end();
  return !std::ferror(file);
}

void addList(const std::string& listPath, InputKind kind, InputList& list) {
  const bool standardInput = listPath == kStandardInput;
  std::FILE* file = standardInput ? stdin : std::fopen(listPath.c_str(), "rb");
  if (!file) {
    list.addProblem(listPath, std::string("cannot read the list of files: ") + std::strerror(errno));
    return;
  }
  const bool ok = readLines(file, [&](const std::string& line) { addArgument(line, kind, list); });
  const int readError = errno;
  if (!standardInput) std::fclose(file);
  if (!ok) list.addProblem(listPath, std::string("cannot read the list of files: ") + std::strerror(readError));
}

}  // namespace

void addFilesFromOption(CLI::App& command, InputSources& sources) {
  command
      .add_option("--files-from", sources.filesFrom,
                  "Also take the inputs listed in LIST, one path a line ('-': read the list from standard input)")
      ->type_name("LIST");
}

const std::string* InputList::problem(size_t index) const {
  const auto found = _problems.find(index);
  return found == _problems.end() ? nullptr : &found->second;
}

void InputList::addProblem(std::string path, std::string why) {
  _problems.emplace(_paths.size(), std::move(why));
  _paths.push_back(std::move(path));
}

InputList expandInputs(const InputSources& sources, InputKind kind) {
  const bool listOnStandardInput = sources.filesFrom == kStandardInput;
  InputList list;
  for (const std::string& argument : sources.arguments) {
    if (argument == kStandardInput) {
      if (kind == InputKind::kSectionImage)
        throw CLI::ValidationError("'-' (standard input)", "section images are read from files");
      if (listOnStandardInput)
        throw CLI::ValidationError("'-' (standard input)", "it cannot be both the list of files and an input");
    }
    addArgument(argument, kind, list);
  }
  if (!sources.filesFrom.empty()) addList(sources.filesFrom, kind, list);
  return list;
}

std::uint64_t fileWeight(const std::string& path) {
  if (path == kStandardInput) return 0;
  std::error_code error;
  const std::uintmax_t size = fs::file_size(path, error);
  return error ? 0 : static_cast<std::uint64_t>(size);
}

bool StandardInput::read(const std::vector<unsigned char>*& bytes, std::string& why) {
  static std::once_flag once;
  static std::vector<unsigned char> content;
  static std::string failure;
  std::call_once(once, [] {
    try {
      unsigned char buffer[kReadChunk];
      size_t count;
      while ((count = std::fread(buffer, 1, sizeof buffer, stdin)) > 0) {
        if (content.size() + count > VyxPixelImage::kMaxFileBytes) {
          failure = "standard input too large: more than the limit of " +
                    std::to_string(VyxPixelImage::kMaxFileBytes) + " bytes";
          break;
        }
        content.insert(content.end(), buffer, buffer + count);
      }
      if (failure.empty() && std::ferror(stdin)) failure = std::string("cannot read: ") + std::strerror(errno);
    } catch (const std::bad_alloc&) {
      failure = "out of memory";
    }
    if (!failure.empty()) std::vector<unsigned char>().swap(content);
  });
  bytes = &content;
  why = failure;
  return failure.empty();
}

}  // namespace plm_cli
