// Batch benchmarks: the command itself, `plmimage colours -j N FILE...`, run
// as a child process over a batch of photographs, for N = 1, 2, 4 and 6.
//   Batch/<set>/jobs:N  wall time of one run of the command over the set
// Each run with N > 1 reports `speedup`: the time of jobs:1 on the same set,
// measured earlier in this process, divided by its own. Sets:
//   kodak24_then_5_large  the 24 Kodak photographs (0.4 MP PNGs), then the
//                         five large JPEGs of the shared data (0.8 to 12 MP),
//                         in that order: the large files come last on the
//                         command line, the case where a first-come queue
//                         leaves one worker on a large file at the end
//   kodak24x4             the 24 Kodak photographs four times over: 96 files
//                         of one size, enough that starting the process
//                         (a few milliseconds) does not hide the scaling
//   product_shots_x250    the four bundled product shots (240 x 180 PNGs of
//                         about 10 kB) 250 times over: a shop's thumbnails,
//                         where the cost per file, not per pixel, counts
// The first two are left out when the shared photographs are absent. The timing includes what
// a user waits for: starting the process, reading, decoding, counting and
// printing (to /dev/null).
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "BenchRegistry.h"

extern char** environ;

namespace plm_bench {

namespace {

const char* const kLargeJpegs[] = {
    "/derived/mosaic_4000x3000.jpg",    "/exif_samples/42_IndexError.jpg", "/exif_samples/HMD_Nokia_8.3_5G.jpg",
    "/exif_samples/iphone_hdr_YES.jpg", "/exif_samples/jolla.jpg",
};

std::vector<std::string> kodakFiles() {
  std::vector<std::string> files;
  for (int i = 1; i <= 24; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "/kodak/kodim%02d.png", i);
    files.push_back(photosFolder() + name);
  }
  return files;
}

std::vector<std::string> kodakFourTimes() {
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) {
    const std::vector<std::string> kodak = kodakFiles();
    files.insert(files.end(), kodak.begin(), kodak.end());
  }
  return files;
}

std::vector<std::string> productShotsManyTimes() {
  const char* const shots[] = {"blue_shirt.png", "green_bottle.png", "red_mug.png", "yellow_lamp.png"};
  std::vector<std::string> files;
  for (int i = 0; i < 250; ++i)
    for (const char* shot : shots) files.push_back(std::string(PLM_BENCH_EXAMPLE_PHOTOS_DIR) + "/" + shot);
  return files;
}

std::vector<std::string> kodakThenLarge() {
  std::vector<std::string> files = kodakFiles();
  for (const char* name : kLargeJpegs) files.push_back(photosFolder() + name);
  return files;
}

// The command's exit status, or -1 when it could not be started or was
// killed by a signal.
int runCommand(const std::vector<std::string>& arguments) {
  std::vector<char*> argv;
  for (const std::string& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  pid_t child = 0;
  const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (started != 0) return -1;
  int status = 0;
  while (waitpid(child, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Mean seconds per run of jobs:1, per set, for the speedup of the others.
std::map<std::string, double>& singleJobSeconds() {
  static std::map<std::string, double> seconds;
  return seconds;
}

void batchColours(benchmark::State& state, const std::string& set, const std::vector<std::string>& files) {
  const int jobs = static_cast<int>(state.range(0));
  std::vector<std::string> arguments = {PLM_BENCH_CLI_PATH, "colours", "-j", std::to_string(jobs)};
  arguments.insert(arguments.end(), files.begin(), files.end());
  int64_t runs = 0;
  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    const int status = runCommand(arguments);
    seconds += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (status != 0) {
      state.SkipWithError("the command failed on the batch");
      return;
    }
    ++runs;
  }
  if (runs == 0) return;
  const double perRun = seconds / static_cast<double>(runs);
  if (jobs == 1) {
    singleJobSeconds()[set] = perRun;
  } else if (singleJobSeconds().count(set) != 0) {
    state.counters["speedup"] = singleJobSeconds()[set] / perRun;
  }
  state.counters["files/s"] =
      benchmark::Counter(static_cast<double>(files.size()) * static_cast<double>(runs), benchmark::Counter::kIsRate);
}

}  // namespace

void registerBatchBenchmarks() {
  std::vector<std::pair<const char*, std::vector<std::string>>> sets;
  if (!photosFolder().empty()) {
    sets.emplace_back("kodak24_then_5_large", kodakThenLarge());
    sets.emplace_back("kodak24x4", kodakFourTimes());
  }
  sets.emplace_back("product_shots_x250", productShotsManyTimes());
  for (const auto& [name, files] : sets) {
    const std::string set = name;
    benchmark::RegisterBenchmark(("Batch/" + set).c_str(),
                                 [set, files](benchmark::State& state) { batchColours(state, set, files); })
        ->ArgName("jobs")
        ->Arg(1)
        ->Arg(2)
        ->Arg(4)
        ->Arg(6)
        ->UseRealTime()
        ->Unit(benchmark::kMillisecond)
        ->MinTime(2.0);
  }
}

}  // namespace plm_bench
