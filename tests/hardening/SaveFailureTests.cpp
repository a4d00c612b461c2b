// Saving a section where it cannot be written: save reports the writer's
// failure code, prints nothing, creates nothing, and never damages what was
// there before, even when the write fails halfway.
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "PLMImageProfile.h"
#include "TestSupport.h"
#include "VyxPixelImage.h"
#include "VyxPolyPolygon2D.h"
#include "VyxUnicodeString.h"

namespace {

// A filled triangle: a picture that differs from a fresh profile's.
void drawTriangle(PLMImageProfile& profile) {
  VyxPolyPolygon2D polygon;
  VyxPolyLoop2D* loop = polygon.AddLoop(polygon.AddFace());
  polygon.AddVertex(loop, VyxMathPoint2D(0, 0));
  polygon.AddVertex(loop, VyxMathPoint2D(10, 0));
  polygon.AddVertex(loop, VyxMathPoint2D(3, 8));
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
}

std::vector<std::string> folderContent(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder))
    names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(SaveFailures, UnwritablePlacesGiveTheWriterCodeAndCreateNothing) {
  plm_test::TempDir dir;
  const std::string folderTarget = dir.file("a folder.png");
  ASSERT_EQ(mkdir(folderTarget.c_str(), 0755), 0);
  struct Case {
    const char* name;
    std::string path;
    int status;
  };
  const Case kCases[] = {
      {"missing folder", dir.file("no such folder/section.png"), VyxWriteNoFolder},
      {"path that is a folder", folderTarget, VyxWriteIsFolder},
      {"folder of the process file system", "/proc/plm-no-such-folder/section.png", VyxWriteNoFolder},
      {"empty path", "", VyxWriteNoFolder},
  };
  PLMImageProfile profile;
  drawTriangle(profile);
  for (const Case& c : kCases) {
    for (int mode : {0, 1}) {
      testing::internal::CaptureStdout();
      const int result = profile.save(VyxUnicodeString(c.path.c_str()), mode);
      EXPECT_EQ(testing::internal::GetCapturedStdout(), "") << c.name;
      EXPECT_EQ(result, c.status) << c.name << ", mode " << mode;
    }
  }
  EXPECT_EQ(folderContent(dir.path()), std::vector<std::string>{"a folder.png"});
  EXPECT_TRUE(std::filesystem::is_directory(folderTarget));
  EXPECT_TRUE(std::filesystem::is_empty(folderTarget));
}

TEST(SaveFailures, ReadOnlyFolderGivesTheWriterCode) {
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  plm_test::TempDir dir;
  const std::string folder = dir.file("read-only");
  ASSERT_EQ(mkdir(folder.c_str(), 0555), 0);
  PLMImageProfile profile;
  EXPECT_EQ(profile.save(VyxUnicodeString((folder + "/section.png").c_str()), 1), VyxWritePermissionDenied);
  EXPECT_TRUE(std::filesystem::is_empty(folder));
}

// A file size limit stands in for a disk that fills up during the write. The
// child saves over an earlier section and must fail; the earlier file stays
// byte for byte, and no temporary file is left beside it.
TEST(SaveFailures, WriteFailingHalfwayKeepsTheEarlierFile) {
  plm_test::TempDir dir;
  const std::string path = dir.file("section.png");
  PLMImageProfile fresh;
  ASSERT_EQ(fresh.save(VyxUnicodeString(path.c_str()), PLM_SAVE_RGBA), 0);
  const std::vector<unsigned char> earlier = plm_hardening::readBytes(path);
  ASSERT_GT(earlier.size(), 64u);

  for (int mode : {0, 1}) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      signal(SIGXFSZ, SIG_IGN);  // a failing write() instead of a killed process
      const struct rlimit limit = {64, 64};
      if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(100);
      PLMImageProfile triangle;
      drawTriangle(triangle);
      _exit(triangle.save(VyxUnicodeString(path.c_str()), mode));
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "mode " << mode << ": child status " << status;
    EXPECT_EQ(WEXITSTATUS(status), VyxWriteFileTooLarge) << "mode " << mode;
    EXPECT_EQ(plm_hardening::readBytes(path), earlier) << "mode " << mode;
    EXPECT_EQ(folderContent(dir.path()), std::vector<std::string>{"section.png"}) << "mode " << mode;
  }
}

}  // namespace
