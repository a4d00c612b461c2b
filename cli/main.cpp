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
#include "CommandDocs.h"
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
  // Named, not taken from argv[0]: help and messages say "plmimage" however it was started.
  CLI::App app{"plmimage: colour indexing of product photos and section images", "plmimage"};
  plm_cli::usePlainHelp(app);
  app.set_version_flag("-V,--version", std::string("plmimage ") + PLMIMAGE_VERSION_TEXT, "Print the version and exit");
  app.set_help_flag("-h,--help", "Print this help and exit");
  app.require_subcommand(1);
  // Options of the program are accepted after the subcommand too.
  app.fallthrough();

  plm_cli::CommandContext context;
  app.add_option("-j,--jobs", context.jobsLimit(), "Inputs worked on at once (default: one per processor)")
      ->check(CLI::Range(1u, 1024u))
      ->type_name("N");
  app.add_option("--color", context.colourWhen(),
                 "Colour swatches: 'auto' (default: on a terminal, unless NO_COLOR is set or TERM is dumb), "
                 "'always' or 'never'")
      ->check(CLI::IsMember({"auto", "always", "never"}))
      ->type_name("WHEN");
  app.add_flag("-q,--quiet", context.quiet(), "No progress bar, warnings or notes (errors are still named)");
  app.add_flag("--no-progress", context.noProgress(), "No progress bar");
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
  // For the build: the man page and the completions, from the options above.
  if (argc == 3 && std::string(argv[1]) == "--generate") {
    const std::string what = argv[2];
    const std::string text = what == "man" ? plm_cli::manPage(app, std::string("plmimage ") + PLMIMAGE_VERSION_TEXT)
                                           : plm_cli::shellCompletion(app, what);
    if (text.empty()) {
      context.reportError("--generate: '" + what + "' is none of man, bash, zsh");
      return plm_cli::kExitUsage;
    }
    context.writeOut(text);
    return context.finish();
  }
  if (plm_cli::reportUnknownCommand(app, std::vector<std::string>(argv + 1, argv + argc), context))
    return plm_cli::kExitUsage;
  try {
    app.parse(argc, argv);
  } catch (const CLI::CallForHelp& request) {
    return app.exit(request);
  } catch (const CLI::CallForAllHelp& request) {
    return app.exit(request);
  } catch (const CLI::CallForVersion& request) {
    return app.exit(request);
  } catch (const CLI::ParseError& error) {
    return plm_cli::reportUsageError(app, error, context);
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
