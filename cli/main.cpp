// plmimage: the command-line face of the library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <CLI/CLI.hpp>

#include "Commands.h"
#include "ParallelWork.h"

int main(int argc, char** argv) {
  CLI::App app{"plmimage: colour indexing of product photos and section images"};
  app.set_version_flag("--version", std::string("plmimage ") + PLMIMAGE_VERSION_TEXT);
  app.require_subcommand(1);
  // Options of the program are accepted after the subcommand too.
  app.fallthrough();
  // Processors seen are not always processors granted (containers, shared
  // machines): let the user say how many inputs to work on at once.
  app.add_option("-j,--jobs", plm_cli::gWorkerLimit, "Inputs worked on at once (default: one per processor)")
      ->check(CLI::Range(1u, 1024u));

  int exitCode = plm_cli::kExitOk;
  plm_cli::addColoursCommand(app, exitCode);
  plm_cli::addSectionCommand(app, exitCode);
  plm_cli::addSignatureCommands(app, exitCode);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    return code == 0 ? plm_cli::kExitOk : plm_cli::kExitUsage;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "plmimage: %s\n", error.what());
    return plm_cli::kExitInputFailed;
  }
  // Results that never reached their reader (a full disk, a closed pipe) are
  // a failure, not a success.
  if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
    std::fprintf(stderr, "plmimage: cannot write the results: %s\n", std::strerror(errno ? errno : EIO));
    return plm_cli::kExitInputFailed;
  }
  return exitCode;
}
