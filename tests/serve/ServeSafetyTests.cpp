// What the server refuses: paths from a request (however spelt), files the
// catalogue lists that changed since, oversized and malformed requests,
// requests under another host's name; and 200 requests at once.
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "../catalogue/CatalogueTestSupport.h"
#include "ServeTestSupport.h"

namespace {

namespace fs = std::filesystem;
using plm_test::get;
using plm_test::post;
using plm_test::sendRaw;

constexpr const char* kSecret = "TOP-SECRET-MARKER";

// Resident memory of this process, in bytes.
std::size_t residentBytes() {
  // The first two fields are the total and the resident size in pages, so the second is scaled by
  // the page size.
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

class ServeSafety : public plm_test::ServedCatalogue {
 protected:
  // The order counts: the link is indexed while it leads to a real picture, then turned to the
  // secret, and the server starts last. The catalogue thus lists a path whose content is no longer
  // what was indexed.
  void SetUp() override {
    ServedCatalogue::SetUp();
    // Beside the catalogue: a secret, and links to it and to the system's files.
    plm_test::writeBytes(_dir.file("secret.txt"), kSecret);
    fs::create_symlink(_dir.file("secret.txt"), _dir.file("link.png"));
    fs::create_symlink("/etc/passwd", _dir.file("passwd"));
    // An indexed picture behind a link, turned to the secret after indexing.
    fs::create_symlink(_photos + "/red_mug.png", _photos + "/linked.png");
    ASSERT_EQ(
        plm_test::plmimage("index --db " + plm_test::ShellQuoted(_db) + " " + plm_test::ShellQuoted(_photos)).exitCode,
        0);
    _linkedKey = plm_test::sqlValue(_db, "SELECT id FROM images WHERE path LIKE '%/linked.png'");
    ASSERT_FALSE(_linkedKey.empty());
    // Removing a symbolic link removes the link alone, so the mug it points to stays in place.
    fs::remove(_photos + "/linked.png");
    fs::create_symlink(_dir.file("secret.txt"), _photos + "/linked.png");
    startServer();
  }
  // The status alone would not show a leak in an error body, so both marks are looked for as well:
  // the secret's text and the "root:" found in the system's passwd file.
  void expectNothingServed(const plm_test::Reply& reply, const std::string& target) {
    EXPECT_TRUE(reply.status == 404 || reply.status == 400) << target << ": " << reply.status;
    EXPECT_EQ(reply.body.find(kSecret), std::string::npos) << target;
    EXPECT_EQ(reply.body.find("root:"), std::string::npos) << target;
  }
  std::string _linkedKey;
};

TEST_F(ServeSafety, NoPathFromARequestReachesAFile) {
  const std::string dir = _dir.path();
  // The list spells the way out in plain dots, in escapes of either case (%2e is a dot, %2f a
  // slash) and with a zero byte (%00). One key, 99999999999999999999, is too large for 64 bits.
  // The last two ask for the listed picture that now leads to the secret, so there a valid key
  // must not be enough.
  const std::vector<std::string> targets = {
      "/../secret.txt",
      "/secret.txt",
      "/link.png",
      "/passwd",
      "/shop.db",
      "/etc/passwd",
      "/" + dir + "/secret.txt",
      "//" + dir + "/secret.txt",
      "/api/images/../../secret.txt",
      "/api/images/1/../../../secret.txt",
      "/api/images/%2e%2e/%2e%2e/secret.txt",
      "/api/images/%2E%2E%2F%2E%2E%2Fsecret.txt",
      "/api/images/..%2f..%2f..%2fetc%2fpasswd",
      "/api/images/1%2f..%2f..%2fsecret.txt/thumbnail",
      "/api/images/" + dir + "/secret.txt/thumbnail",
      "/api/images/-1/thumbnail",
      "/api/images/99999999999999999999/thumbnail",
      "/api/images/1/thumbnail/../../../../secret.txt",
      "/api/images/1/thumbnail%00.txt",
      "/api/images/%00/thumbnail",
      "/api/images/1/thumbnail?size=../../secret.txt",
      "/api/images/" + _linkedKey + "/thumbnail",
      "/api/images/" + _linkedKey + "/thumbnail?size=large",
  };
  for (const std::string& target : targets) expectNothingServed(get(_port, target), target);
  // The page and the API itself still answer.
  EXPECT_EQ(get(_port, "/").status, 200);
  EXPECT_EQ(get(_port, "/api/search").status, 200);
}

TEST_F(ServeSafety, OversizedRequestsAreRefused) {
  // One byte over the limit, so the refusal is tested right at its edge.
  const plm_test::Reply upload = post(_port, "/api/similar", std::string(plm_cli::kServeUploadBytes + 1, 'x'));
  EXPECT_EQ(upload.status, 413);
  EXPECT_EQ(get(_port, "/api/search?colour=" + std::string(10000, 'r') + ":1").status, 414);
  // The request is written by hand to add the long header. Its Host line is correct, so that the
  // header is what gets it refused.
  const plm_test::Reply header =
      sendRaw(_port, "GET / HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(_port) +
                         "\r\nX-Big: " + std::string(10000, 'h') + "\r\nConnection: close\r\n\r\n");
  EXPECT_GE(header.status, 400);
  // A refusal must not take the server down or block the next request.
  EXPECT_EQ(get(_port, "/api/search").status, 200);
}

TEST_F(ServeSafety, MalformedQueriesAreRefusedWithTheirReason) {
  std::string seventeen;
  // The values red:0 to red:16 are valid one by one, so it is their number that is refused. The
  // leading & is cut off where the string is used.
  for (int i = 0; i < 17; ++i) seventeen += "&colour=red:" + std::to_string(i);
  // The colour cases break one rule at a time: no colon, no percent, no name, out of range, stray
  // letters, unknown name. %ZZ is no valid escape and stays as it stands in the message.
  // 99999999999 is all digits but beyond 32 bits, so a page number must be checked for size as
  // well.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"/api/search?colour=red", "is not NAME:PERCENT"},
      {"/api/search?colour=red:", "is not NAME:PERCENT"},
      {"/api/search?colour=:40", "is not NAME:PERCENT"},
      {"/api/search?colour=red:101", "not a whole number from 0 to 100"},
      {"/api/search?colour=red:-1", "not a whole number from 0 to 100"},
      {"/api/search?colour=red:4x", "not a whole number from 0 to 100"},
      {"/api/search?colour=nosuch:10", "no colour named 'nosuch' in the catalogue (its colours: black, "},
      {"/api/search?colour=%ZZ%:1", "no colour named '%ZZ%'"},
      {"/api/search?" + seventeen.substr(1), "at most 16 colours"},
      {"/api/search?page=0", "'page' must be a whole number"},
      {"/api/search?page=abc", "'page' must be a whole number"},
      {"/api/search?page=99999999999", "'page' must be a whole number"},
      {"/api/images/1/similar?top=0", "'top' must be a whole number from 1 to 200"},
      {"/api/images/1/similar?top=1e3", "'top' must be a whole number from 1 to 200"},
      {"/api/images/1/thumbnail?size=huge", "'size' is small or large"},
  };
  for (const auto& [target, message] : cases) {
    const plm_test::Reply reply = get(_port, target);
    EXPECT_EQ(reply.status, 400) << target;
    EXPECT_NE(reply.body.find(message), std::string::npos) << target << ": " << reply.body;
  }
  // A request that is no HTTP at all.
  EXPECT_GE(sendRaw(_port, "\x16\x03\x01 hello\r\n\r\n").status, 0);
  // What comes back for bytes that are no HTTP is left open; the next proper request must be
  // answered.
  EXPECT_EQ(get(_port, "/api/search").status, 200);
}

TEST_F(ServeSafety, RequestsUnderAnotherHostsNameAreRefused) {
  // Name and port must both fit: the foreign name is refused even with the right port, and the
  // right address is refused with port 1.
  for (const std::string& host :
       {std::string("evil.example"), "evil.example:" + std::to_string(_port), std::string("127.0.0.1:1")}) {
    const plm_test::Reply reply =
        sendRaw(_port, "GET /api/search HTTP/1.1\r\nHost: " + host + "\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(reply.status, 403) << host;
  }
  // The server listens on an address, yet localhost with its port is accepted as another name for
  // it.
  const plm_test::Reply local = sendRaw(
      _port, "GET /api/search HTTP/1.1\r\nHost: localhost:" + std::to_string(_port) + "\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(local.status, 200);
}

TEST_F(ServeSafety, TwoHundredRequestsAtOnceAreAllAnswered) {
  const std::string gear = plm_test::sqlValue(_db, "SELECT id FROM images WHERE path LIKE '%/gear.png'");
  const std::string mug = plm_test::sqlValue(_db, "SELECT id FROM images WHERE path LIKE '%/red_mug.png'");
  // The 200 requests go round these 8 entries, 25 times each, so refusals run among the good
  // answers. Two entries ask for previews, a small one of the mug and a large one of the gear,
  // which is why two are made in the end.
  const std::vector<std::pair<std::string, int>> mix = {
      {"/api/search", 200},
      {"/api/search?colour=red:1&page=1", 200},
      {"/api/images/" + mug, 200},
      {"/api/images/" + mug + "/thumbnail", 200},
      {"/api/images/" + gear + "/similar", 200},
      {"/api/images/" + gear + "/thumbnail?size=large", 200},
      {"/../secret.txt", 404},
      {"/api/search?colour=red:x", 400},
  };
  // The server runs inside this process, so the process's own memory includes what the requests
  // cost it.
  const std::size_t before = residentBytes();
  constexpr int kClients = 20;
  constexpr int kEach = 10;
  // The threads count their failures in atomics, and the test checks the sums once they are done.
  std::atomic<int> wrong{0};
  std::atomic<int> leaked{0};
  std::vector<std::thread> clients;
  // The client's number is captured by value because the loop changes it while threads run. The
  // rest is captured by reference and outlives the threads, which are joined below.
  for (int c = 0; c < kClients; ++c)
    clients.emplace_back([&, c] {
      for (int i = 0; i < kEach; ++i) {
        // Client c sends numbers c * 10 to c * 10 + 9, so client 1 starts at 10 % 8 = 2 and
        // neighbouring clients ask for different things at the same time.
        const auto& [target, status] = mix[static_cast<std::size_t>(c * kEach + i) % mix.size()];
        const plm_test::Reply reply = get(_port, target);
        if (reply.status != status) ++wrong;
        if (reply.body.find(kSecret) != std::string::npos) ++leaked;
      }
    });
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(wrong.load(), 0);
  EXPECT_EQ(leaked.load(), 0);
  // Each preview made once; memory bounded by the decoding, not the requests.
  EXPECT_EQ(_server->thumbnailsMade(), 2u);
  // (valgrind keeps freed memory aside, and its own beside.)
  if (!plm_test::UnderValgrind()) {
    // The allowance is 256 shifted by 20 bits, 256 MiB. It is added to the first value instead of
    // taking a difference, which would wrap around if the memory had shrunk.
    EXPECT_LT(residentBytes(), before + (256u << 20));
  }
  EXPECT_EQ(get(_port, "/api/search").status, 200);
}

}  // namespace
