// Small helpers shared by the test binaries.
#ifndef PLM_TEST_SUPPORT_H
#define PLM_TEST_SUPPORT_H

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

namespace plm_test {

// The shared data folder (photographs, shapes), or "" when it is absent.
inline std::string SharedDataDir() {
  struct stat info;
  const std::string dir = PLM_SHARED_DATA_DIR;
  if (stat(dir.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) return dir;
  return std::string();
}

// Skips the calling test when the shared data folder is absent.
#define PLM_REQUIRE_SHARED_DATA(dirVariable)                   \
  const std::string dirVariable = ::plm_test::SharedDataDir(); \
  if (dirVariable.empty()) GTEST_SKIP() << "no shared data folder beside the project"

// True when this process runs under valgrind, which preloads its own
// library.
inline bool UnderValgrind() {
  const char* preload = std::getenv("LD_PRELOAD");
  return preload && std::strstr(preload, "vgpreload") != nullptr;
}

// True in builds and runs that reserve far more address space than they
// use (sanitizers, valgrind), where a limit on it cannot be set.
inline bool UnderSanitizerOrValgrind() {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || __has_feature(memory_sanitizer)
  return true;
#endif
#endif
  return UnderValgrind();
}

// A fresh folder, removed with its content at the end of the scope.
class TempDir {
 public:
  TempDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/plmimage-test-XXXXXX";
    if (mkdtemp(&pattern[0])) _path = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return _path; }
  std::string file(const std::string& name) const { return _path + "/" + name; }

 private:
  std::string _path;
};

// The whole content of a file, "" when it cannot be read.
inline std::string ReadFile(const std::string& path) {
  std::string text;
  if (FILE* file = std::fopen(path.c_str(), "rb")) {
    char buffer[4096];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, file)) > 0) text.append(buffer, n);
    std::fclose(file);
  }
  return text;
}

// `text` as one word for the shell, whatever it holds.
inline std::string ShellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Result of running a program: its exit code and what it wrote.
struct CommandResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

// Runs `commandLine` through the shell with stdout and stderr captured into
// files of a private temporary folder. Test-only: the command line is the
// test's own text.
inline CommandResult RunCommand(const std::string& commandLine) {
  TempDir capture;
  const std::string outPath = capture.file("stdout");
  const std::string errPath = capture.file("stderr");
  const std::string full = commandLine + " >'" + outPath + "' 2>'" + errPath + "'";
  CommandResult result;
  const int status = std::system(full.c_str());
  result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.out = ReadFile(outPath);
  result.err = ReadFile(errPath);
  return result;
}

}  // namespace plm_test

#endif
