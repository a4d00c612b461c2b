// plmimage: the command-line face of the library.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <exception>

#include <CLI/CLI.hpp>

#include "Commands.h"

int main(int argc, char** argv) {
  CLI::App app{"plmimage: colour indexing of product photos and section images"};
  app.set_version_flag("--version", std::string("plmimage ") + PLMIMAGE_VERSION_TEXT);
  app.require_subcommand(1);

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
