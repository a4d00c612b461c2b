// Small helpers shared by the test binaries.
#ifndef PLM_TEST_SUPPORT_H
#define PLM_TEST_SUPPORT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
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
#define PLM_REQUIRE_SHARED_DATA(dirVariable)                                   \
  const std::string dirVariable = ::plm_test::SharedDataDir();                 \
  if (dirVariable.empty()) GTEST_SKIP() << "no shared data folder beside the project"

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

}  // namespace plm_test

#endif
