// The plmimage command given hostile inputs and places it cannot write: it
// names every failure on standard error, still does all the work it can,
// exits with 1 (never 0, never a crash) and damages nothing already there.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "TestSupport.h"

namespace {

#ifdef PLM_CLI_PATH

constexpr int kExitInputFailed = 1;

std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

plm_test::CommandResult plmimage(const std::string& arguments) {
  return plm_test::RunCommand(shellQuoted(PLM_CLI_PATH) + " " + arguments);
}

class CommandFailures : public ::testing::Test {
 protected:
  void SetUp() override {
    // "dossier d'été" and "photo ü.png", in UTF-8: a good image.
    _folder = _dir.file("dossier d'\xc3\xa9t\xc3\xa9");
    ASSERT_EQ(mkdir(_folder.c_str(), 0755), 0);
    _photo = _folder + "/photo \xc3\xbc.png";
    const plm_hardening::Picture picture = plm_hardening::blocksPicture({255, 255, 255}, {255, 0, 0}, {255, 0, 0});
    ASSERT_TRUE(plm_hardening::writePng(_photo, picture, plm_hardening::PngLayout::kRgb8));
    _empty = _dir.file("empty.png");
    ASSERT_TRUE(plm_hardening::writeBytes(_empty, {}));
    _huge = _dir.file("huge.png");
    ASSERT_TRUE(plm_hardening::writeBytes(_huge, plm_hardening::hugeClaimPng(100000)));
    const std::vector<unsigned char> good = plm_hardening::readBytes(_photo);
    _truncated = _dir.file("truncated.png");
    ASSERT_TRUE(plm_hardening::writeBytes(_truncated, std::vector<unsigned char>(good.begin(), good.begin() + 50)));
  }

  plm_test::TempDir _dir;
  std::string _folder;
  std::string _photo;
  std::string _empty;
  std::string _huge;
  std::string _truncated;
};

TEST_F(CommandFailures, ColoursNamesEachBadInputAndStillIndexesTheGoodOnes) {
  const plm_test::CommandResult result =
      plmimage("colours " + shellQuoted(_empty) + " " + shellQuoted(_folder) + " " + shellQuoted(_photo) + " " +
               shellQuoted(_huge) + " " + shellQuoted(_truncated) + " " + shellQuoted(_photo));
  EXPECT_EQ(result.exitCode, kExitInputFailed);
  const std::string photoReport = _photo + "\n  red      100%\n  128 of 1024 pixels processed\n";
  EXPECT_EQ(result.out, photoReport + "\n" + photoReport);
  EXPECT_EQ(result.err, "plmimage: cannot read image '" + _empty + "': empty file\n" +
                            "plmimage: cannot read image '" + _folder + "': is a folder\n" +
                            "plmimage: cannot read image '" + _huge + "': image too large: 100000 x 100000 pixels\n" +
                            "plmimage: cannot read image '" + _truncated + "': truncated or corrupt PNG data\n");
}

#endif  // PLM_CLI_PATH

}  // namespace
