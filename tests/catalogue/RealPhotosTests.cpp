// Real pictures from public packages through `colours` and the catalogue:
// every picture gets its colours or a named failure, its pixels add up, and
// the catalogue holds the shares that `colours` printed, with the same
// settings.
//
// The pictures are not part of the project: the shared Kodak photographs
// beside it where they are (small enough for every build of the suite), and
// the folders PLM_REAL_PHOTOS names, separated by ':'; with none of them
// present the test skips. scripts/fetch-real-photos.sh unpacks the sample
// images of two Debian packages and prints the variable to set.
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestSupport.h"

namespace {

namespace fs = std::filesystem;

std::string shellQuoted(const std::string& text) { return "'" + text + "'"; }

plm_test::CommandResult plmimage(const std::string& arguments) {
  return plm_test::RunCommand(std::string(PLM_CLI_PATH) + " " + arguments);
}

// What a folder walk of `colours` and `index` takes: pictures by extension,
// hidden entries left out.
size_t picturesBelow(const fs::path& folder) {
  size_t count = 0;
  for (auto entry = fs::recursive_directory_iterator(folder); entry != fs::recursive_directory_iterator(); ++entry) {
    const std::string name = entry->path().filename().string();
    if (!name.empty() && name[0] == '.') {
      if (entry->is_directory()) entry.disable_recursion_pending();
      continue;
    }
    std::string extension = entry->path().extension().string();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (!entry->is_directory() && (extension == ".png" || extension == ".jpg" || extension == ".jpeg")) ++count;
  }
  return count;
}

std::vector<nlohmann::json> jsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) lines.push_back(nlohmann::json::parse(line));
  return lines;
}

TEST(RealPhotos, EveryPictureIsAnsweredAndTheCatalogueHoldsTheAnswers) {
  std::vector<std::string> folders;
  const std::string shared = plm_test::SharedDataDir();
  if (!shared.empty() && fs::is_directory(shared + "/photos/kodak")) folders.push_back(shared + "/photos/kodak");
  const char* paths = std::getenv("PLM_REAL_PHOTOS");
  std::stringstream list(paths ? paths : "");
  for (std::string path; std::getline(list, path, ':');)
    if (!path.empty() && fs::is_directory(path)) folders.push_back(path);
  if (folders.empty())
    GTEST_SKIP() << "no shared photographs, and PLM_REAL_PHOTOS names no folder that is there "
                 << "(scripts/fetch-real-photos.sh)";
  std::string inputs;
  size_t pictures = 0;
  for (const std::string& folder : folders) {
    inputs += " " + shellQuoted(folder);
    pictures += picturesBelow(folder);
  }

  for (const char* background : {"first", "border"}) {
    SCOPED_TRACE(background);
    const std::string settings = std::string(" --background ") + background;
    const plm_test::CommandResult coloured = plmimage("-j 4 colours --jsonl" + settings + inputs);
    ASSERT_LE(coloured.exitCode, 1) << coloured.err;
    const std::vector<nlohmann::json> entries = jsonLines(coloured.out);
    ASSERT_EQ(entries.size(), pictures) << coloured.err;
    std::map<std::string, nlohmann::json> answered;  // by absolute path
    size_t failed = 0;
    for (const nlohmann::json& entry : entries) {
      const std::string file = entry.at("file");
      if (entry.contains("error")) {
        ++failed;
        EXPECT_NE(coloured.err.find(entry["error"].get<std::string>()), std::string::npos) << file;
        continue;
      }
      const long pixels = entry.at("pixels");
      EXPECT_EQ(entry.at("processed_pixels").get<long>() + entry.at("background_pixels").get<long>(), pixels) << file;
      int total = 0;
      for (const auto& colour : entry.at("colours")) total += colour.value("percent", 0);
      EXPECT_LE(total, 100) << file;
      answered[fs::absolute(file).lexically_normal().string()] = entry;
    }
    EXPECT_EQ(coloured.exitCode, failed > 0 ? 1 : 0);
    std::printf("%s: %zu pictures, %zu answered, %zu refused\n", background, pictures, answered.size(), failed);

    plm_test::TempDir dir;
    const std::string db = dir.file("photos.db");
    const plm_test::CommandResult indexed = plmimage("-j 4 index --db " + shellQuoted(db) + settings + inputs);
    EXPECT_EQ(indexed.exitCode, coloured.exitCode) << indexed.err;
    EXPECT_NE(indexed.out.find(std::to_string(answered.size()) + (answered.size() == 1 ? " image" : " images") +
                               " read, 0 unchanged, " + std::to_string(failed) + " unreadable"),
              std::string::npos)
        << indexed.out;

    // Every main colour's share, as the catalogue answers a search for it.
    std::set<std::string> names;
    for (const auto& item : answered)
      for (const auto& colour : item.second["colours"])
        if (colour.contains("percent")) names.insert(colour["name"].get<std::string>());
    for (const std::string& name : names) {
      const plm_test::CommandResult found =
          plmimage("search --json --db " + shellQuoted(db) + " --colour " + shellQuoted(name + ":0"));
      ASSERT_EQ(found.exitCode, 0) << found.err;
      const nlohmann::json results = nlohmann::json::parse(found.out).at("results");
      std::map<std::string, int> shares;
      for (const auto& result : results)
        shares[result.at("file").get<std::string>()] = result.at("shares").at(name).get<int>();
      for (const auto& item : answered) {
        int printed = 0;
        for (const auto& colour : item.second["colours"])
          if (colour["name"] == name) printed = colour.value("percent", 0);
        const auto stored = shares.find(item.first);
        ASSERT_NE(stored, shares.end()) << item.first << " is not in the catalogue";
        EXPECT_EQ(stored->second, printed) << item.first << ", " << name;
      }
    }
  }
}

}  // namespace
