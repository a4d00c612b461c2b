// `plmimage serve --db FILE [--listen HOST:PORT]`: the catalogue in a
// browser (CatalogueServer.h), until SIGINT or SIGTERM.
#include <pthread.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>

#include <CLI/CLI.hpp>

#include "CommandHelp.h"
#include "Commands.h"
#ifdef PLM_HAVE_SERVE
#include "CatalogueError.h"
#include "CatalogueServer.h"
#include "SqliteCatalogueStore.h"
#include "VyxPixelImage.h"
#endif

namespace plm_cli {

namespace {

// A loopback address, so other machines cannot connect unless --listen says otherwise.
constexpr const char* kDefaultListen = "127.0.0.1:8080";
constexpr int kLargestPort = 65535;

struct ServeOptions {
  std::string catalogue;
  std::string listen = kDefaultListen;
};

// HOST:PORT, [IPv6]:PORT; the port 0 takes any free one.
bool parseListen(const std::string& text, std::string& host, int& port) {
  // The last colon, because an IPv6 address has its own: "[::1]:8080" splits into "[::1]" and
  // "8080".
  const std::size_t colon = text.rfind(':');
  // The length counted here includes the colon, so ":65535" with its 6 characters is the longest
  // that passes. Five digits at most also keep the sum below from overflowing an int.
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size() || text.size() - colon > 6) return false;
  host = text.substr(0, colon);
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    host = host.substr(1, host.size() - 2);
  } else if (host.find(':') != std::string::npos) {
    // Without brackets, "::1:8080" does not tell where the address ends and the port begins.
    return false;
  }
  port = 0;
  for (std::size_t i = colon + 1; i < text.size(); ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
    port = port * 10 + (text[i] - '0');
  }
  return port <= kLargestPort;
}

#ifdef PLM_HAVE_SERVE
// A server decodes what it is sent and what it serves, a few at a time: a
// picture of this many pixels takes 256 MB; --max-pixels sets another.
constexpr unsigned long long kServeMaxPixels = 1ull << 26;

// Decides only whether the warning about other machines is printed. rfind from position 0 tests
// for a prefix.
bool loopbackHost(const std::string& host) {
  return host == "localhost" || host == "::1" || host.rfind("127.", 0) == 0;
}

int runServe(const CommandContext& context, const ServeOptions& options) {
  std::string host;
  int port = 0;
  // The result can be ignored: the option's check has already accepted the text with this same
  // function, and the default has the right form.
  parseListen(options.listen, host, port);
  // Lowers the limit only while it still has the library's default, so a limit set earlier is
  // kept.
  if (VyxPixelImage::GetMaxPixels() == VyxPixelImage::kDefaultMaxPixels) VyxPixelImage::SetMaxPixels(kServeMaxPixels);

  // SIGINT and SIGTERM go to one thread that stops the server; every other
  // thread, the server's own included, starts with them blocked.
  sigset_t stopping;
  sigemptyset(&stopping);
  sigaddset(&stopping, SIGINT);
  sigaddset(&stopping, SIGTERM);
  sigset_t before;
  // Has to come before the server is made, since a new thread inherits the signal mask of the
  // thread that starts it.
  pthread_sigmask(SIG_BLOCK, &stopping, &before);
  // Puts the caller's mask back on every return, the early ones included. Being declared before
  // the server, it is destroyed after it.
  struct RestoreMask {
    sigset_t mask;
    ~RestoreMask() { pthread_sigmask(SIG_SETMASK, &mask, nullptr); }
  } restore{before};

  std::unique_ptr<CatalogueServer> server;
  try {
    server = std::make_unique<CatalogueServer>(
        plm_catalogue::openSqliteCatalogue(options.catalogue, plm_catalogue::CatalogueAccess::kReadOnlyAsItIs));
  } catch (const plm_catalogue::CatalogueError& error) {
    context.reportError(error.what());
    return kExitInputFailed;
  }
  std::string why;
  // The port really bound, which differs from the one asked for when that is 0; the address
  // printed below needs it.
  const int bound = server->bind(host, port, why);
  if (bound < 0) {
    context.reportError("cannot listen on " + options.listen + ": " + why);
    return kExitInputFailed;
  }
  // A URL needs the brackets that parseListen took off an IPv6 address.
  const std::string shown = host.find(':') != std::string::npos ? "[" + host + "]" : host;
  if (!loopbackHost(host))
    context.reportError("listening on " + shown +
                        ": every machine that reaches this address can browse the catalogue's pictures");
  context.writeOut("serving catalogue '" + options.catalogue + "' at http://" + shown + ":" + std::to_string(bound) +
                   "/ (read-only; Ctrl-C stops)\n");
  // run() blocks below, and without a flush the address could sit in the buffer until the server
  // stops.
  std::fflush(context.out());

  // A signal that comes before the server listens finds nothing to stop:
  // the next one stops it.
  std::atomic<bool> signalled{false};
  // SIGUSR1 is this function's own signal for ending the watcher. It must be blocked before the
  // thread starts, so that it waits for sigwait instead of killing the process.
  sigaddset(&stopping, SIGUSR1);
  pthread_sigmask(SIG_BLOCK, &stopping, nullptr);
  std::thread watcher([&] {
    // Keeps waiting after a stop, so a second Ctrl-C is taken too; only SIGUSR1 or a sigwait error
    // ends the loop.
    for (int signal = 0; sigwait(&stopping, &signal) == 0 && signal != SIGUSR1;) {
      signalled = true;
      server->stop();
    }
  });
  const bool ran = server->run();
  // Ends the watcher.
  pthread_kill(watcher.native_handle(), SIGUSR1);
  // The watcher uses the server and locals of this function, so it must be gone before they are.
  watcher.join();
  // A failed run after a signal counts as the stop that was asked for.
  if (!ran && !signalled) {
    context.reportError("the server on " + options.listen + " stopped: it could not accept connections");
    return kExitInputFailed;
  }
  context.writeOut("stopped\n");
  return kExitOk;
}
#else
// The command stays available in this build, and says why it cannot run.
int runServe(const CommandContext& context, const ServeOptions&) {
  context.reportError("this plmimage was built without its HTTP server: cpp-httplib was not found");
  return kExitInputFailed;
}
#endif

}  // namespace

void addServeCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ServeOptions>();
  CLI::App* command = app.add_subcommand(
      "serve", "Browse a catalogue in a web browser: pictures by colour, nearest shapes by a click (read-only)");
  command->add_option("--db", options->catalogue, "The catalogue file")->type_name("FILE")->required();
  command
      ->add_option("--listen", options->listen,
                   std::string("The address and port to answer on (default: ") + kDefaultListen +
                       ", this machine only; port 0 takes a free one)")
      ->type_name("HOST:PORT")
      ->check(
          [](const std::string& text) {
            // Thrown away: here only the form of the text matters, and runServe parses it again.
            std::string host;
            int port = 0;
            return parseListen(text, host, port) ? std::string()
                                                 : "'" + text + "' is not HOST:PORT, as in 127.0.0.1:8080";
          },
          "HOST:PORT");
  setExamples(*command, {
                            "plmimage serve --db shop.db                    then open http://127.0.0.1:8080/",
                            "plmimage serve --db shop.db --listen 0.0.0.0:8080   to the network (mind who reaches it)",
                        });
  command->callback([options, &context] { context.setExitCode(runServe(context, *options)); });
}

}  // namespace plm_cli
