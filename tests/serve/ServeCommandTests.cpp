// `plmimage serve` as a user starts it: what it says and how it ends when
// the port is taken or the file is no catalogue, and a clean stop on SIGINT
// and SIGTERM, with the catalogue left as it was.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "../catalogue/CatalogueTestSupport.h"
#include "ServeTestSupport.h"

namespace {

using plm_test::plmimage;
using plm_test::ShellQuoted;

// The tests here do not call startServer; they use the fixture for its catalogue and run the
// command themselves.
class ServeCommand : public plm_test::ServedCatalogue {};

TEST_F(ServeCommand, APortTakenOrAFileThatIsNoCatalogueEndsWithAReason) {
  // A port this test holds.
  const int holder = ::socket(AF_INET, SOCK_STREAM, 0);
  // The address is zeroed, so the port is 0 and the system picks a free one; getsockname reads
  // back which.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::bind(holder, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(holder, 1), 0);
  socklen_t length = sizeof address;
  ::getsockname(holder, reinterpret_cast<sockaddr*>(&address), &length);
  const std::string port = std::to_string(ntohs(address.sin_port));
  // The holder must stay open until the command has ended, or the port would be free again and the
  // server would start and not return.
  const plm_test::CommandResult taken = plmimage("serve --db " + ShellQuoted(_db) + " --listen 127.0.0.1:" + port);
  ::close(holder);
  EXPECT_EQ(taken.exitCode, 1);
  EXPECT_EQ(taken.err,
            "plmimage: cannot listen on 127.0.0.1:" + port + ": the port is taken (another server runs there?)\n");

  // The file has some text in it because SQLite takes an empty file for an empty database.
  plm_test::writeBytes(_dir.file("notes.txt"), "not a catalogue");
  // Exit code 1 stands for a file that cannot be used, 2 for arguments that are wrong in
  // themselves, such as port 70000 above the limit of 65535.
  const struct {
    std::string arguments;
    int exitCode;
    std::string message;
  } cases[] = {
      {"--db " + ShellQuoted(_dir.file("notes.txt")), 1, "is not a plmimage catalogue: not an SQLite database"},
      {"--db " + ShellQuoted(_dir.file("missing.db")), 1, "no catalogue '"},
      {"--db " + ShellQuoted(_db) + " --listen localhost", 2, "is not HOST:PORT"},
      {"--db " + ShellQuoted(_db) + " --listen 127.0.0.1:70000", 2, "is not HOST:PORT"},
      {"--listen 127.0.0.1:0", 2, "--db is required"},
  };
  for (const auto& c : cases) {
    const plm_test::CommandResult result = plmimage("serve " + c.arguments);
    EXPECT_EQ(result.exitCode, c.exitCode) << c.arguments;
    // The messages may contain the path of the temporary directory, so a part of each is looked
    // for.
    EXPECT_NE(result.err.find(c.message), std::string::npos) << c.arguments << ": " << result.err;
  }
}

// Starts the command on a free port; its first line names the address.
pid_t startCommand(const std::string& db, int& port, std::FILE*& out) {
  int pipes[2];
  if (::pipe(pipes) != 0) return -1;
  const pid_t pid = ::fork();
  // In the child, standard output becomes the write end of the pipe before the command replaces
  // the process. If that fails, _exit leaves without flushing buffers or running exit handlers
  // inherited from the test.
  if (pid == 0) {
    ::dup2(pipes[1], 1);
    ::close(pipes[0]);
    ::close(pipes[1]);
    ::execl(PLM_CLI_PATH, PLM_CLI_PATH, "serve", "--db", db.c_str(), "--listen", "127.0.0.1:0", nullptr);
    ::_exit(127);
  }
  ::close(pipes[1]);
  // The parent has closed its own write end by now. Otherwise a command that dies early would
  // never bring the end of the file, and fgets would wait for good. The caller has to close out.
  out = ::fdopen(pipes[0], "r");
  char line[4096] = {};
  // Waiting for the first line also waits until the server has its port. Without a line, port
  // keeps the caller's 0, which fails the check there.
  if (!std::fgets(line, sizeof line, out)) return pid;
  const char* at = std::strstr(line, "http://127.0.0.1:");
  port = at ? std::atoi(at + std::strlen("http://127.0.0.1:")) : 0;
  return pid;
}

TEST_F(ServeCommand, StopsCleanlyOnSigintAndSigtermAndLeavesTheCatalogueAsItWas) {
  const std::string before = plm_test::fileBytes(_db);
  for (int signal : {SIGINT, SIGTERM}) {
    SCOPED_TRACE(signal);
    int port = 0;
    std::FILE* out = nullptr;
    const pid_t pid = startCommand(_db, port, out);
    ASSERT_GT(pid, 0);
    ASSERT_GT(port, 0);
    // Two answered requests make sure that the server has read the catalogue before it is stopped.
    EXPECT_EQ(plm_test::get(port, "/api/search").status, 200);
    EXPECT_EQ(plm_test::get(port, "/api/search?colour=red:1").status, 200);
    ::kill(pid, signal);
    int status = 0;
    ASSERT_EQ(::waitpid(pid, &status, 0), pid);
    // A process that the signal itself killed would not count as exited, so this shows that the
    // command handles the signal.
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    char line[256] = {};
    // The pipe keeps what was written after the process has gone. The address line was read at the
    // start, so this is the next one.
    EXPECT_NE(std::fgets(line, sizeof line, out), nullptr);
    EXPECT_STREQ(line, "stopped\n");
    std::fclose(out);
  }
  EXPECT_EQ(plm_test::fileBytes(_db), before);
}

}  // namespace
