// What the server tests share: a catalogue made from the bundled photos and
// sections by the built command, a server on it in this process, and plain
// HTTP over a socket (nothing between the test and the bytes it sends).
#ifndef PLM_TEST_SERVE_TEST_SUPPORT_H
#define PLM_TEST_SERVE_TEST_SUPPORT_H

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "CatalogueServer.h"
#include "SqliteCatalogueStore.h"
#include "TestSupport.h"

namespace plm_test {

inline CommandResult plmimage(const std::string& arguments) {
  return RunCommand(ShellQuoted(PLM_CLI_PATH) + " " + arguments);
}

struct Reply {
  int status = 0;
  std::string head;  // the status line and the headers
  std::string body;
};

// Sends `request` as it is and reads the answer until the server closes.
inline Reply sendRaw(int port, const std::string& request) {
  Reply reply;
  const int sock = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(sock, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(sock);
    return reply;
  }
  // Sent beside the reading: a server may answer an oversized request
  // before reading it whole, and never read the rest.
  std::thread sender([&] {
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(sock, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
  });
  // Until the body's length is in: a server keeps a connection open after
  // refusing a request it could not read as far as its Connection header.
  std::string bytes;
  char buffer[65536];
  std::size_t end = std::string::npos;
  for (ssize_t n; (n = ::recv(sock, buffer, sizeof buffer, 0)) > 0;) {
    bytes.append(buffer, static_cast<std::size_t>(n));
    end = bytes.find("\r\n\r\n");
    if (end == std::string::npos) continue;
    const std::size_t length = bytes.find("Content-Length: ");
    if (length != std::string::npos && length < end && bytes.size() >= end + 4 + std::stoul(bytes.substr(length + 16)))
      break;
  }
  ::shutdown(sock, SHUT_RDWR);
  sender.join();
  ::close(sock);
  reply.head = bytes.substr(0, end);
  if (end != std::string::npos) reply.body = bytes.substr(end + 4);
  if (bytes.rfind("HTTP/1.1 ", 0) == 0) reply.status = std::atoi(bytes.c_str() + 9);
  return reply;
}

inline Reply get(int port, const std::string& target) {
  return sendRaw(
      port, "GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nConnection: close\r\n\r\n");
}

inline Reply post(int port, const std::string& target, const std::string& body) {
  return sendRaw(port, "POST " + target + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                           "\r\nConnection: close\r\nContent-Type: application/octet-stream\r\nContent-Length: " +
                           std::to_string(body.size()) + "\r\n\r\n" + body);
}

// The bundled photos and the sections drawn from the bundled polygons,
// indexed into a catalogue.
class ServedCatalogue : public testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const std::string project = PLM_PROJECT_SOURCE_DIR;
    fs::create_directories(_photos);
    fs::create_directories(_sections);
    for (const auto& entry : fs::directory_iterator(project + "/examples/photos"))
      if (entry.path().extension() == ".png")
        fs::copy_file(entry.path(), _photos + "/" + entry.path().filename().string());
    const CommandResult made = plmimage("section " + project + "/examples/sections/*.wkt " + project +
                                        "/examples/sections/*.geojson -o " + ShellQuoted(_sections));
    ASSERT_EQ(made.exitCode, 0) << made.err;
    const CommandResult indexed = plmimage("index --db " + ShellQuoted(_db) + " " + ShellQuoted(_dir.file("shop")));
    ASSERT_EQ(indexed.exitCode, 0) << indexed.err;
  }
  void TearDown() override { stopServer(); }

  void startServer() {
    _server = std::make_unique<plm_cli::CatalogueServer>(
        plm_catalogue::openSqliteCatalogue(_db, plm_catalogue::CatalogueAccess::kReadOnly));
    std::string why;
    _port = _server->bind("127.0.0.1", 0, why);
    ASSERT_GT(_port, 0) << why;
    _thread = std::thread([this] { _server->run(); });
  }
  void stopServer() {
    if (!_server) return;
    _server->stop();
    _thread.join();
    _server.reset();
  }

  TempDir _dir;
  std::string _db = _dir.file("shop.db");
  std::string _photos = _dir.file("shop/photos");
  std::string _sections = _dir.file("shop/sections");
  std::unique_ptr<plm_cli::CatalogueServer> _server;
  std::thread _thread;
  int _port = 0;
};

}  // namespace plm_test

#endif
