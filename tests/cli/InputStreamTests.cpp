// The inputs of a batch read as they go: their number is known before any is
// read only when the command line names files alone, and it is then the
// number the stream gives.
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "InputFiles.h"
#include "ParallelMap.h"
#include "TestSupport.h"

namespace {

using plm_cli::InputKind;
using plm_cli::InputSources;
using plm_cli::InputStream;
using plm_cli::kUnknownInputCount;

// Creates an empty file, or empties one that exists. Empty files are enough here, since the inputs
// are counted and not decoded.
bool touch(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  return file && std::fclose(file) == 0;
}

TEST(InputStream, CountIsKnownOnlyForFilesNamedOnTheCommandLine) {
  plm_test::TempDir dir;
  ASSERT_FALSE(dir.path().empty());
  const std::string a = dir.file("a.png");
  const std::string b = dir.file("b.jpg");
  const std::string shots = dir.file("shots");
  const std::string list = dir.file("list.txt");
  ASSERT_TRUE(touch(a));
  ASSERT_TRUE(touch(b));
  ASSERT_TRUE(std::filesystem::create_directory(shots));
  ASSERT_TRUE(touch(shots + "/c.png"));
  ASSERT_TRUE(touch(shots + "/d.png"));
  FILE* listFile = std::fopen(list.c_str(), "wb");
  ASSERT_NE(listFile, nullptr);
  std::fprintf(listFile, "%s\n%s\n", a.c_str(), b.c_str());
  // Closing writes out the buffered lines; before that the stream could find the list empty.
  std::fclose(listFile);

  struct Case {
    const char* name;
    std::vector<std::string> arguments;
    std::string filesFrom;
    size_t known;
    size_t read;
  };
  // The folder adds its two files to the one named, making 3. The list adds two lines, and a.png
  // counts twice because it is also named directly: repeats are not merged. A missing file is
  // counted, so that its failure can be reported later.
  const Case kCases[] = {
      {"files", {a, b}, "", 2, 2},
      {"a missing file is an input too", {a, dir.file("gone.png")}, "", 2, 2},
      {"standard input is one input", {a, "-"}, "", 2, 2},
      {"a folder", {a, shots}, "", kUnknownInputCount, 3},
      {"a list", {a}, list, kUnknownInputCount, 3},
  };
  for (const Case& c : kCases) {
    InputSources sources;
    sources.arguments = c.arguments;
    sources.filesFrom = c.filesFrom;
    InputStream stream(sources, InputKind::kImage);
    // The count is asked for before the first call of exists, because it must be known without
    // reading any input.
    EXPECT_EQ(stream.knownCount(), c.known) << c.name;
    // Indexes are asked for in order from 0, and the first one that does not exist equals the
    // number of inputs.
    size_t read = 0;
    while (stream.exists(read)) ++read;
    EXPECT_EQ(read, c.read) << c.name;
  }
}

}  // namespace
