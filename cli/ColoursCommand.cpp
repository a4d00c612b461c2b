// `plmimage colours`: the main colours of product photos, the indexer's
// reports, and learning one colour's box from samples.
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ColoursIndexing.h"
#include "ColoursResult.h"
#include "Commands.h"
#include "ParallelWork.h"
#include "PLMImageIndexing.h"

namespace plm_cli {

namespace {

constexpr int kDumpMainRecords = 1;  // dumpColorArray: records above a tenth of the pixels
constexpr int kDumpAllRecords = 0;
constexpr int kPrintOverlaps = 1;
constexpr int kCodeForTable = 0;  // dumpForCode: the indexer's own statements
constexpr int kCodeForScript = 1;

struct ColoursOptions {
  std::vector<std::string> inputs;
  bool json = false;
  bool csv = false;
  bool dumpMain = false;
  bool dumpAll = false;
  bool overlaps = false;
  std::string learnName;
  bool script = false;
};

void reportError(const std::string& message) {
  // Keep the order of the two streams when both go to one terminal or file.
  std::fflush(stdout);
  std::fprintf(stderr, "plmimage: %s\n", message.c_str());
}

void writeOut(const std::string& text) { std::fwrite(text.data(), 1, text.size(), stdout); }

// Each image is indexed from fresh counts: runs on one indexer add up, so a
// worker resets its indexer from a pristine copy (40 records, no allocation).
class IndexingWorker {
 public:
  IndexingWorker(const ColoursOptions& options, std::vector<ImageColours>& results)
      : _options(options), _results(results) {}
  void operator()(size_t index) {
    _indexer = _pristine;
    _results[index] = indexImageFile(_indexer, _options.inputs[index]);
  }
  PLMImageIndexing& indexer() { return _indexer; }

 private:
  const ColoursOptions& _options;
  std::vector<ImageColours>& _results;
  PLMImageIndexing _pristine;
  PLMImageIndexing _indexer;
};

bool anyFailed(const std::vector<ImageColours>& results) {
  for (const ImageColours& result : results)
    if (!result.ok) return true;
  return false;
}

// A failure is named where its file stands in the input; the JSON and CSV
// documents are written whole after the failures.
void printResults(const std::vector<ImageColours>& results, const ColoursOptions& options) {
  if (options.json || options.csv) {
    for (const ImageColours& result : results)
      if (!result.ok) reportError(result.error);
    writeOut(options.json ? formatColoursJson(results) : formatColoursCsv(results));
    return;
  }
  bool first = true;
  for (const ImageColours& result : results) {
    if (!result.ok) {
      reportError(result.error);
      continue;
    }
    writeOut((first ? "" : "\n") + formatColoursText(result));
    first = false;
  }
}

// Many files: one indexer per worker, results printed in input order once
// all are done (the progress bar owns stderr until then).
std::vector<ImageColours> indexInParallel(const ColoursOptions& options) {
  std::vector<ImageColours> results(options.inputs.size());
  ProgressBar progress(options.inputs.size());
  runInParallel(
      options.inputs.size(), [&] { return IndexingWorker(options, results); }, &progress);
  return results;
}

// The library prints its dumps on stdout itself, so with a dump the files
// are done one after another and each dump follows its file's colours.
std::vector<ImageColours> indexWithDumps(const ColoursOptions& options) {
  std::vector<ImageColours> results(options.inputs.size());
  IndexingWorker worker(options, results);
  bool first = true;
  for (size_t i = 0; i < options.inputs.size(); ++i) {
    worker(i);
    if (!results[i].ok) {
      reportError(results[i].error);
      continue;
    }
    writeOut((first ? "" : "\n") + formatColoursText(results[i]));
    first = false;
    std::fflush(stdout);
    worker.indexer().dumpColorArray(options.dumpAll ? kDumpAllRecords : kDumpMainRecords);
    std::fflush(stdout);
  }
  return results;
}

int runIndexing(const ColoursOptions& options) {
  if (options.overlaps) {
    // The boxes are the table's, the same for every image: report them once.
    const PLMImageIndexing fresh;
    fresh.computeColorIntersection(kPrintOverlaps);
    std::fflush(stdout);
  }
  std::vector<ImageColours> results;
  if (options.dumpMain || options.dumpAll) {
    results = indexWithDumps(options);
  } else if (!options.inputs.empty()) {
    results = indexInParallel(options);
    printResults(results, options);
  }
  std::fflush(stdout);
  return anyFailed(results) ? kExitInputFailed : kExitOk;
}

int runLearning(const ColoursOptions& options) {
  PLMImageIndexing indexer;
  const LearnOutcome outcome = learnColourFromSamples(indexer, options.learnName, options.inputs);
  if (!outcome.nameKnown) {
    reportError("no colour named '" + options.learnName + "'");
    return kExitUsage;
  }
  for (const std::string& failure : outcome.failures) reportError(failure);
  if (outcome.failures.size() == options.inputs.size()) return kExitInputFailed;
  const PLMReferenceColor* learned = firstRecordNamed(indexer, options.learnName);
  learned->dumpForCode(nullptr, options.script ? kCodeForScript : kCodeForTable);
  std::fflush(stdout);
  return outcome.failures.empty() ? kExitOk : kExitInputFailed;
}

void checkCombination(const ColoursOptions& options) {
  const bool learning = !options.learnName.empty();
  const bool dumping = options.dumpMain || options.dumpAll || options.overlaps;
  if (learning && (options.json || options.csv || dumping))
    throw CLI::ValidationError("--learn", "prints the learned record only; --json, --csv, --dump, --all and "
                                          "--overlaps do not apply");
  if (learning && options.inputs.empty()) throw CLI::RequiredError("--learn needs at least one SAMPLE");
  if (!learning && options.inputs.empty() && !options.overlaps) throw CLI::RequiredError("IMAGE");
}

}  // namespace

void addColoursCommand(CLI::App& app, int& exitCode) {
  auto options = std::make_shared<ColoursOptions>();
  CLI::App* command = app.add_subcommand(
      "colours",
      "Print the main colours of images with their shares in percent, or learn a colour's box from samples");
  command->add_option("IMAGE", options->inputs, "Images to index (PNG or JPEG); with --learn, the samples");
  CLI::Option* json = command->add_flag("--json", options->json, "Write the results as one JSON array");
  CLI::Option* csv = command->add_flag("--csv", options->csv, "Write the results as CSV, one row per colour");
  CLI::Option* dump = command->add_flag("--dump", options->dumpMain,
                                        "After each image, dump the indexer's records above a tenth of the pixels");
  CLI::Option* all = command->add_flag("--all", options->dumpAll, "After each image, dump every record in use");
  CLI::Option* overlaps =
      command->add_flag("--overlaps", options->overlaps, "Report which colour boxes overlap (once, before the images)");
  CLI::Option* learn = command->add_option("--learn", options->learnName,
                                           "Learn the box of the colour NAME from the samples, in order, and print it");
  learn->type_name("NAME");
  CLI::Option* script = command->add_flag("--script", options->script, "With --learn: print the record in script form");
  json->excludes(csv);
  dump->excludes(all);
  for (CLI::Option* report : {dump, all, overlaps}) {
    report->excludes(json);
    report->excludes(csv);
  }
  script->needs(learn);

  command->callback([options, &exitCode] {
    checkCombination(*options);
    exitCode = options->learnName.empty() ? runIndexing(*options) : runLearning(*options);
  });
}

}  // namespace plm_cli
