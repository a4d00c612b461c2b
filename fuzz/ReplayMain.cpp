// Runs a fuzz target's entry point over files, so the committed corpora and
// crash reproducers are replayed by ordinary test runs with any compiler.
//
// usage: plm_fuzz_replay_<target> FILE_OR_FOLDER...
// A folder stands for the regular files directly inside it, in name order.
// Exits 0 after replaying every file (a failing input aborts the process);
// 2 when an argument cannot be read.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

constexpr int kExitReplayed = 0;
constexpr int kExitUnreadable = 2;

bool replayFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // A fresh copy of exactly the file's size, so an overread is caught as in a
  // fuzzing run (ASan builds).
  std::vector<uint8_t> input(bytes.begin(), bytes.end());
  std::printf("replaying %s (%zu bytes)\n", path.string().c_str(), input.size());
  std::fflush(stdout);
  // libFuzzer never passes a null pointer, even for an empty input.
  static const uint8_t kEmptyInput = 0;
  LLVMFuzzerTestOneInput(input.empty() ? &kEmptyInput : input.data(), input.size());
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  size_t replayed = 0;
  for (int i = 1; i < argc; ++i) {
    const std::filesystem::path argument(argv[i]);
    std::error_code error;
    std::vector<std::filesystem::path> files;
    if (std::filesystem::is_directory(argument, error)) {
      for (const auto& entry : std::filesystem::directory_iterator(argument, error)) {
        if (entry.is_regular_file()) files.push_back(entry.path());
      }
      std::sort(files.begin(), files.end());
    } else {
      files.push_back(argument);
    }
    if (error) {
      std::fprintf(stderr, "cannot list %s: %s\n", argv[i], error.message().c_str());
      return kExitUnreadable;
    }
    for (const auto& file : files) {
      if (!replayFile(file)) {
        std::fprintf(stderr, "cannot read %s\n", file.string().c_str());
        return kExitUnreadable;
      }
      ++replayed;
    }
  }
  std::printf("%zu inputs replayed\n", replayed);
  return kExitReplayed;
}
