// plmimage: the command-line face of the library.
#include <sys/resource.h>

#include <cstdint>
#include <cstdio>
#include <exception>
#include <new>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>
#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "CatalogueCommands.h"
#include "CommandContext.h"
#include "CommandHelp.h"
#include "Commands.h"
#include "NameText.h"
#include "VyxOutputFile.h"
#include "VyxPixelImage.h"

int main(int argc, char** argv) {
  // An interrupted run leaves no half-written file beside its outputs.
  VyxRemoveTemporaryFilesOnSignals();
#ifdef __GLIBC__
  // Under an address-space limit, each of glibc's per-thread heaps reserves
  // 64 MiB of it however little it holds: two are enough, large pictures
  // are mapped on their own anyway.
  struct rlimit space;
  if (getrlimit(RLIMIT_AS, &space) == 0 && space.rlim_cur != RLIM_INFINITY) mallopt(M_ARENA_MAX, 2);
#endif
  CLI::App app{"plmimage: colour indexing of product photos and section images"};
  app.set_version_flag("--version", std::string("plmimage ") + PLMIMAGE_VERSION_TEXT);
  app.require_subcommand(1);
  // Options of the program are accepted after the subcommand too.
  app.fallthrough();

  plm_cli::CommandContext context;
  app.add_option("-j,--jobs", context.jobsLimit(), "Inputs worked on at once (default: one per processor)")
      ->check(CLI::Range(1u, 1024u));
  // Real photos stay far below the default; a host that reads scans or
  // panoramas may raise it, one that reads untrusted files may lower it.
  app.add_option_function<unsigned long long>(
         "--max-pixels", [](const unsigned long long& pixels) { VyxPixelImage::SetMaxPixels(pixels); },
         "Refuse images of more pixels than this (default: " + std::to_string(VyxPixelImage::kDefaultMaxPixels) +
             ", at most " + std::to_string(VyxPixelImage::kLargestMaxPixels) + ")")
      ->check(CLI::Range(1ull, VyxPixelImage::kLargestMaxPixels))
      ->type_name("N");
  app.add_flag_function(
      "-0,--null", [](std::int64_t) { plm_cli::setNulSeparatedNames(true); },
      "Lists of files (--files-from) are NUL-separated, and text output gives each file name as it is, followed by "
      "NUL instead of the line break (names are otherwise escaped, as git escapes them)");
  plm_cli::addColoursCommand(app, context);
  plm_cli::addSectionCommand(app, context);
  plm_cli::addSignatureCommands(app, context);
  plm_cli::addCatalogueCommands(app, context);
  plm_cli::addServeCommand(app, context);
  plm_cli::addHelpCommand(app, context);
  plm_cli::setProgramFooter(app);

  // The parser would take "-0" after a subcommand for a number, an input:
  // it is --null wherever it stands before "--".
  static char kNull[] = "--null";
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i)
    if (std::string(argv[i]) == "-0") argv[i] = kNull;
  if (plm_cli::reportUnknownCommand(app, std::vector<std::string>(argv + 1, argv + argc), context))
    return plm_cli::kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& error) {
    const int code = app.exit(error);
    if (code == 0) return plm_cli::kExitOk;
    const std::string suggestion = plm_cli::suggestionFor(app, error);
    if (!suggestion.empty()) context.reportError(suggestion);
    return plm_cli::kExitUsage;
  } catch (const std::bad_alloc&) {
    // Outside the work on one input (which reports its own): listing a
    // huge folder, say.
    context.reportError("out of memory");
    return plm_cli::kExitInputFailed;
  } catch (const std::exception& error) {
    context.reportError(error.what());
    return plm_cli::kExitInputFailed;
  }
  return context.finish();
}
