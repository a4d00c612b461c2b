// File write benchmarks: ways of publishing a small file (the size of a
// saved section picture) so that no reader ever sees half of it, without
// fsync, beside a plain write that gives no such guarantee. They answer
// whether a batch export could write faster than a temporary file renamed
// into place, one file at a time, as the library does.
//   FileWrite/plain_write_new       open, write, close under the final name:
//                                   the floor, not atomic
//   FileWrite/temp_rename_new       a temporary file beside the target, then
//                                   renamed to a new name (the library's way)
//   FileWrite/temp_rename_replace   the same renamed over an existing file:
//                                   ext4 then starts the write-out of the
//                                   data at the rename (auto_da_alloc), so
//                                   that a crash leaves the old or the new
//                                   file, never an empty one
//   FileWrite/temp_in_subfolder_rename_new  temporary files in a folder of
//                                   their own on the same file system
//   FileWrite/tmpfile_link_new      an unnamed O_TMPFILE file, linked in
//                                   under its name (new names only)
//   FileWrite/exchange_replace      renameat2(RENAME_EXCHANGE) with the old
//                                   file, then the old one unlinked
//   FileWrite/batched_renames_new   64 temporary files written, then the 64
//                                   renames one after another (per file)
// Files go to $TMPDIR (default /tmp); run with TMPDIR=/dev/shm for tmpfs.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "BenchRegistry.h"

namespace plm_bench {

namespace {

// About what a 200 x 200 section picture takes as PNG.
constexpr size_t kFileBytes = 2048;
constexpr int kBatch = 64;

class WriteFolder {
 public:
  WriteFolder() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/plmimage_bench_writes_XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (mkdtemp(name.data())) _path = name.data();
  }
  ~WriteFolder() {
    std::error_code ignored;
    if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
  }
  WriteFolder(const WriteFolder&) = delete;
  WriteFolder& operator=(const WriteFolder&) = delete;
  // False, with the benchmark skipped, when no folder could be made: the
  // files would otherwise go to the root folder ("/f0.png"), never removed.
  bool made(benchmark::State& state) const {
    if (_path.empty()) state.SkipWithError("cannot make a folder under $TMPDIR");
    return !_path.empty();
  }
  const std::string& path() const { return _path; }
  std::string next() { return _path + "/f" + std::to_string(_serial++) + ".png"; }

 private:
  std::string _path;
  long _serial = 0;
};

const std::vector<char>& payload() {
  static const std::vector<char> bytes(kFileBytes, 'x');
  return bytes;
}

bool writeAll(int fd) {
  const bool ok = write(fd, payload().data(), payload().size()) == static_cast<ssize_t>(payload().size());
  return close(fd) == 0 && ok;
}

bool writeFile(const std::string& path) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  return fd >= 0 && writeAll(fd);
}

bool writeThenRename(const std::string& temp, const std::string& target) {
  return writeFile(temp) && rename(temp.c_str(), target.c_str()) == 0;
}

void plainWriteNew(benchmark::State& state) {
  WriteFolder folder;
  if (!folder.made(state)) return;
  for (auto _ : state) {
    if (!writeFile(folder.next())) state.SkipWithError("write failed");
  }
}

void tempRenameNew(benchmark::State& state) {
  WriteFolder folder;
  if (!folder.made(state)) return;
  for (auto _ : state) {
    const std::string target = folder.next();
    if (!writeThenRename(target + ".tmp", target)) state.SkipWithError("write failed");
  }
}

void tempRenameReplace(benchmark::State& state) {
  WriteFolder folder;
  if (!folder.made(state)) return;
  const std::string target = folder.path() + "/section.png";
  if (!writeFile(target)) state.SkipWithError("write failed");
  for (auto _ : state) {
    if (!writeThenRename(target + ".tmp", target)) state.SkipWithError("write failed");
  }
}

void tempInSubfolderRenameNew(benchmark::State& state) {
  WriteFolder folder;
  if (!folder.made(state)) return;
  const std::string temps = folder.path() + "/.partial";
  mkdir(temps.c_str(), 0755);
  long serial = 0;
  for (auto _ : state) {
    const std::string temp = temps + "/t" + std::to_string(serial++);
    if (!writeThenRename(temp, folder.next())) state.SkipWithError("write failed");
  }
}

void tmpfileLinkNew(benchmark::State& state) {
  WriteFolder folder;
  if (!folder.made(state)) return;
  for (auto _ : state) {
    const int fd = open(folder.path().c_str(), O_TMPFILE | O_WRONLY | O_CLOEXEC, 0644);
    if (fd < 0) {
      state.SkipWithError("O_TMPFILE is not supported here");
      return;
    }
    const bool written = write(fd, payload().data(), payload().size()) == static_cast<ssize_t>(payload().size());
    const std::string descriptor = "/proc/self/fd/" + std::to_string(fd);
    const bool linked =
        written && linkat(AT_FDCWD, descriptor.c_str(), AT_FDCWD, folder.next().c_str(), AT_SYMLINK_FOLLOW) == 0;
    if (close(fd) != 0 || !linked) state.SkipWithError("write failed");
  }
}

void exchangeReplace(benchmark::State& state) {
  WriteFolder folder;
  if (!folder.made(state)) return;
  const std::string target = folder.path() + "/section.png";
  const std::string temp = target + ".tmp";
  if (!writeFile(target)) state.SkipWithError("write failed");
  for (auto _ : state) {
    const bool ok = writeFile(temp) &&
                    renameat2(AT_FDCWD, temp.c_str(), AT_FDCWD, target.c_str(), RENAME_EXCHANGE) == 0 &&
                    unlink(temp.c_str()) == 0;
    if (!ok) state.SkipWithError("write failed");
  }
}

void batchedRenamesNew(benchmark::State& state) {
  WriteFolder folder;
  if (!folder.made(state)) return;
  std::vector<std::string> targets(kBatch);
  for (auto _ : state) {
    for (std::string& target : targets) {
      target = folder.next();
      if (!writeFile(target + ".tmp")) state.SkipWithError("write failed");
    }
    for (const std::string& target : targets) {
      if (rename((target + ".tmp").c_str(), target.c_str()) != 0) state.SkipWithError("rename failed");
    }
  }
  state.SetItemsProcessed(state.iterations() * kBatch);
}

}  // namespace

void registerFileWriteBenchmarks() {
  const std::pair<const char*, void (*)(benchmark::State&)> variants[] = {
      {"plain_write_new", plainWriteNew},         {"temp_rename_new", tempRenameNew},
      {"temp_rename_replace", tempRenameReplace}, {"temp_in_subfolder_rename_new", tempInSubfolderRenameNew},
      {"tmpfile_link_new", tmpfileLinkNew},       {"exchange_replace", exchangeReplace},
      {"batched_renames_new", batchedRenamesNew},
  };
  for (const auto& [name, run] : variants) {
    benchmark::RegisterBenchmark((std::string("FileWrite/") + name).c_str(), run)
        ->UseRealTime()
        ->Unit(benchmark::kMicrosecond);
  }
}

}  // namespace plm_bench
