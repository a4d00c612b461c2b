// Every file the command writes besides its pictures (--html reports,
// --table-out tables) goes through the writer of `section -o`: a link is
// followed and stays a link, a replaced file keeps its mode, a device is
// written into and never replaced, a FIFO without a reader fails at once.
// A run ended by SIGINT or SIGTERM leaves none of its temporary files.
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "TestSupport.h"

extern char** environ;

namespace {

#ifdef PLM_CLI_PATH

namespace fs = std::filesystem;

constexpr int kExitInputFailed = 1;

plm_test::CommandResult plmimage(const std::string& arguments) {
  return plm_test::RunCommand("timeout 20 " + plm_test::ShellQuoted(PLM_CLI_PATH) + " " + arguments);
}

std::string shellWord(const std::string& text) { return plm_test::ShellQuoted(text); }

std::vector<std::string> temporariesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    if (name[0] == '.') names.push_back(name);
  }
  return names;
}

class OutputFiles : public testing::Test {
 protected:
  void SetUp() override {
    _photo = _dir.file("mug.png");
    ASSERT_TRUE(plm_hardening::writePng(_photo, plm_hardening::blocksPicture({255, 255, 255}, {255, 0, 0}, {255, 0, 0}),
                                        plm_hardening::PngLayout::kRgb8));
  }
  // The command that writes `target`, for each kind of output.
  std::vector<std::string> writers(const std::string& target) const {
    return {"colours --html " + shellWord(target) + " " + shellWord(_photo),
            "colours --learn red " + shellWord(_photo) + " --table-out " + shellWord(target)};
  }

  plm_test::TempDir _dir;
  std::string _photo;
};

TEST_F(OutputFiles, LinksAreFollowedAndModesKept) {
  for (const std::string kind : {"report", "table"}) {
    SCOPED_TRACE(kind);
    const std::string target = _dir.file("target " + kind);
    const std::string link = _dir.file("link to " + kind);
    // A first run makes the file.
    ASSERT_EQ(plmimage(writers(target)[kind == "table"]).exitCode, 0);
    ASSERT_EQ(chmod(target.c_str(), 0600), 0);
    ASSERT_EQ(symlink(target.c_str(), link.c_str()), 0);
    const plm_test::CommandResult throughLink = plmimage(writers(link)[kind == "table"]);
    EXPECT_EQ(throughLink.exitCode, 0) << throughLink.err;
    struct stat info;
    ASSERT_EQ(lstat(link.c_str(), &info), 0);
    EXPECT_TRUE(S_ISLNK(info.st_mode));
    ASSERT_EQ(stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
    EXPECT_EQ(plm_test::ReadFile(target).empty(), false);
    EXPECT_TRUE(temporariesIn(_dir.path()).empty());
  }
}

TEST_F(OutputFiles, DevicesAreWrittenIntoAndFifosWithoutReaderRefused) {
  struct stat before;
  ASSERT_EQ(stat("/dev/null", &before), 0);
  const plm_test::CommandResult report = plmimage("colours --html /dev/null " + shellWord(_photo));
  EXPECT_EQ(report.exitCode, 0) << report.err;
  struct stat after;
  ASSERT_EQ(stat("/dev/null", &after), 0);
  EXPECT_TRUE(S_ISCHR(after.st_mode));
  EXPECT_EQ(after.st_ino, before.st_ino);

  const std::string fifo = _dir.file("nobody reads.html");
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const plm_test::CommandResult waiting = plmimage("colours --html " + shellWord(fifo) + " " + shellWord(_photo));
  EXPECT_EQ(waiting.exitCode, kExitInputFailed);
  EXPECT_NE(waiting.err.find("cannot write the report '" + fifo + "': No such device or address"), std::string::npos)
      << waiting.err;
  struct stat info;
  ASSERT_EQ(lstat(fifo.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(temporariesIn(_dir.path()).empty());
}

// A report page is written while the run goes on: a run ended by a signal
// then has its temporary file beside the report, which it removes.
TEST_F(OutputFiles, ASignalLeavesNoTemporaryFile) {
  const std::string list = _dir.file("list");
  ASSERT_EQ(mkfifo(list.c_str(), 0600), 0);
  const std::string out = _dir.file("out");
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  const std::string report = out + "/report.html";
  for (const int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    const std::string command = shellWord(PLM_CLI_PATH) + " colours -j 1 --html " + shellWord(report) +
                                " --files-from " + shellWord(list) + " >/dev/null";
    const char* argv[] = {"sh", "-c", command.c_str(), nullptr};
    pid_t child = -1;
    // "exec" through sh: the signal goes to the command itself.
    const std::string exec = "exec " + command;
    argv[2] = exec.c_str();
    ASSERT_EQ(posix_spawn(&child, "/bin/sh", nullptr, nullptr, const_cast<char**>(argv), environ), 0);
    const int writer = open(list.c_str(), O_WRONLY);
    ASSERT_GE(writer, 0);
    const std::string line = _photo + "\n";
    ASSERT_EQ(write(writer, line.data(), line.size()), static_cast<ssize_t>(line.size()));
    // Until the page is under way (its temporary file there), at most 10 s.
    for (int wait = 0; wait < 1000 && temporariesIn(out).empty(); ++wait)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(temporariesIn(out).size(), 1u);
    ASSERT_EQ(kill(child, signal), 0);
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    close(writer);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == signal) << status;
    EXPECT_TRUE(temporariesIn(out).empty());
    EXPECT_FALSE(fs::exists(report));
  }
}

#endif

}  // namespace
