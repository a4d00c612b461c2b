// The command under an address-space limit (ulimit -v) with many threads
// asked for: every input is done or named, never an abort; an input that
// ran out of memory beside others is done again alone; thread stacks and
// heaps that the limit cannot hold leave fewer threads. ("OutOfMemory" in
// the name leaves it out under qemu-user: see scripts/test-arm64.sh.)
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "TestSupport.h"

namespace {

#ifdef PLM_CLI_PATH

constexpr int kPictures = 16;
constexpr int kSide = 2500;  // 25 MB of RGBA each, a few kilobytes of PNG

TEST(ResourceLimits, NoInputRunsOutOfMemoryUnderAnAddressSpaceLimitAtAnyJobCount) {
  if (plm_test::UnderSanitizerOrValgrind()) GTEST_SKIP() << "the sanitizers reserve more than the limit";
  plm_test::TempDir dir;
  plm_hardening::Picture picture;
  picture.width = picture.height = kSide;
  picture.rgb.assign(size_t(kSide) * kSide * 3, 0);
  for (size_t i = 0; i < picture.rgb.size(); i += 3) picture.rgb[i] = 200;
  std::string inputs;
  const std::string first = dir.file("shot10.png");
  ASSERT_TRUE(plm_hardening::writePng(first, picture, plm_hardening::PngLayout::kRgb8));
  const std::vector<unsigned char> bytes = plm_hardening::readBytes(first);
  for (int i = 0; i < kPictures; ++i) {
    const std::string path = dir.file("shot" + std::to_string(10 + i) + ".png");
    if (i > 0) {
      ASSERT_TRUE(plm_hardening::writeBytes(path, bytes));
    }
    inputs += " " + plm_test::ShellQuoted(path);
  }
  const std::string db = dir.file("shop.db");
  const struct {
    const char* limitKb;
    const char* jobs;
    std::string command;
    std::string everyInputDone;
  } kCases[] = {
      {"150000", "32", "colours", "pixels processed"},
      {"150000", "1024", "colours", "pixels processed"},
      {"200000", "64", "colours --json", "\"pixels\""},
      {"200000", "64", "index --db " + plm_test::ShellQuoted(db), "16 images read"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(std::string(c.limitKb) + " KB, -j " + c.jobs + " " + c.command);
    const plm_test::CommandResult result =
        plm_test::RunCommand("ulimit -v " + std::string(c.limitKb) + " && " + plm_test::ShellQuoted(PLM_CLI_PATH) +
                             " -j " + c.jobs + " " + c.command + inputs);
    EXPECT_EQ(result.exitCode, 0) << result.err;
    EXPECT_EQ(result.err, "");
    size_t done = 0;
    for (size_t at = result.out.find(c.everyInputDone); at != std::string::npos;
         at = result.out.find(c.everyInputDone, at + 1))
      ++done;
    EXPECT_EQ(done, c.command.rfind("index", 0) == 0 ? 1u : size_t(kPictures)) << result.out.substr(0, 400);
  }
}

#endif

}  // namespace
