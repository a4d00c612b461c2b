// `plmimage colours`: the main colours of product photos, the indexer's
// reports, and learning one colour's box from samples.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "ColoursIndexing.h"
#include "ColoursResult.h"
#include "CommandContext.h"
#include "CommandHelp.h"
#include "Commands.h"
#include "InputFiles.h"
#include "JsonOutput.h"
#include "ParallelMap.h"
#include "PLMImageIndexing.h"

namespace plm_cli {

namespace {

constexpr int kDumpMainRecords = 1;  // dumpColorArray: records above a tenth of the pixels
constexpr int kDumpAllRecords = 0;
constexpr int kPrintOverlaps = 1;
constexpr int kCodeForTable = 0;  // dumpForCode: the indexer's own statements
constexpr int kCodeForScript = 1;

struct ColoursOptions {
  InputSources sources;
  bool json = false;
  bool jsonl = false;
  bool csv = false;
  bool dumpMain = false;
  bool dumpAll = false;
  bool overlaps = false;
  std::string learnName;
  bool script = false;
};

// Each image is indexed from fresh counts: runs on one indexer add up, so a
// worker resets its indexer from a pristine copy (40 records, no allocation).
ImageColours failedIndexing(const std::string& path, const std::string& reason) {
  ImageColours result;
  result.path = path;
  result.error = cannotReadMessage(path, reason);
  return result;
}

ImageColours indexStandardInput(PLMImageIndexing& indexer) {
  const std::vector<unsigned char>* bytes = nullptr;
  std::string why;
  if (!StandardInput::read(bytes, why)) return failedIndexing(kStandardInput, why);
  return indexImageBytes(indexer, kStandardInput, *bytes);
}

class IndexingWorker {
 public:
  explicit IndexingWorker(const InputList& inputs) : _inputs(&inputs) {}
  ImageColours operator()(size_t index) {
    const std::string& path = _inputs->path(index);
    if (const std::string* why = _inputs->problem(index)) return failedIndexing(path, *why);
    _indexer = _pristine;
    return path == kStandardInput ? indexStandardInput(_indexer) : indexImageFile(_indexer, path);
  }
  PLMImageIndexing& indexer() { return _indexer; }

 private:
  const InputList* _inputs;
  PLMImageIndexing _pristine;
  PLMImageIndexing _indexer;
};

// Writes each result as it comes, in the chosen format. A failure is named
// on stderr where its file stands in the input (and in JSON, also as an
// entry).
class ColoursPrinter {
 public:
  ColoursPrinter(const CommandContext& context, const ColoursOptions& options)
      : _context(context), _options(options) {
    if (_options.csv) _context.writeOut(coloursCsvHeader());
  }
  void operator()(const ImageColours& result) {
    if (!result.ok) {
      _failed = true;
      _context.reportError(result.error);
    }
    if (_options.json) {
      _context.writeOut(_array.element(coloursJsonEntry(result)));
    } else if (_options.jsonl) {
      _context.writeOut(jsonLine(coloursJsonEntry(result)));
    } else if (_options.csv) {
      _context.writeOut(coloursCsvRows(result));
    } else if (result.ok) {
      _context.writeOut((_anyText ? "\n" : "") + formatColoursText(result));
      _anyText = true;
    }
  }
  void end() {
    if (_options.json) _context.writeOut(_array.end());
  }
  bool failed() const { return _failed; }

 private:
  const CommandContext& _context;
  const ColoursOptions& _options;
  JsonArrayText _array;
  bool _anyText = false;
  bool _failed = false;
};

int runIndexing(const CommandContext& context, const ColoursOptions& options) {
  if (options.overlaps) {
    // The boxes are the table's, the same for every image: report them once.
    const PLMImageIndexing fresh;
    fresh.computeColorIntersection(kPrintOverlaps);
    std::fflush(stdout);
  }
  const InputList inputs = expandInputs(options.sources, InputKind::kImage);
  if (inputs.empty()) return kExitOk;
  ColoursPrinter printer(context, options);
  auto failed = [&](size_t index, const std::string& reason) { return failedIndexing(inputs.path(index), reason); };
  if (options.dumpMain || options.dumpAll) {
    // The library prints its dumps on stdout itself, so the files are done
    // one after another and each dump follows its file's colours.
    IndexingWorker worker(inputs);
    MapPlan plan;
    plan.oneAtATime = true;
    parallelMap(
        context, inputs.size(), plan, [&] { return std::ref(worker); }, failed,
        [&](size_t, ImageColours&& result) {
          printer(result);
          if (!result.ok) return;
          std::fflush(stdout);
          worker.indexer().dumpColorArray(options.dumpAll ? kDumpAllRecords : kDumpMainRecords);
          std::fflush(stdout);
        });
  } else {
    MapPlan plan;
    plan.weight = [&](size_t index) { return fileWeight(inputs.path(index)); };
    parallelMap(
        context, inputs.size(), plan, [&] { return IndexingWorker(inputs); }, failed,
        [&](size_t, ImageColours&& result) { printer(result); });
  }
  printer.end();
  return printer.failed() ? kExitInputFailed : kExitOk;
}

int runLearning(const CommandContext& context, const ColoursOptions& options) {
  const InputList inputs = expandInputs(options.sources, InputKind::kImage);
  std::vector<std::string> samples;
  std::vector<std::string> failures;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (const std::string* why = inputs.problem(i))
      failures.push_back(cannotReadMessage(inputs.path(i), *why));
    else
      samples.push_back(inputs.path(i));
  }
  PLMImageIndexing indexer;
  const LearnOutcome outcome = learnColourFromSamples(indexer, options.learnName, samples);
  if (!outcome.nameKnown) {
    context.reportError("no colour named '" + options.learnName + "'");
    return kExitUsage;
  }
  failures.insert(failures.end(), outcome.failures.begin(), outcome.failures.end());
  for (const std::string& failure : failures) context.reportError(failure);
  if (outcome.failures.size() == samples.size()) return kExitInputFailed;
  const PLMReferenceColor* learned = firstRecordNamed(indexer, options.learnName);
  learned->dumpForCode(nullptr, options.script ? kCodeForScript : kCodeForTable);
  std::fflush(stdout);
  return failures.empty() ? kExitOk : kExitInputFailed;
}

void checkCombination(const ColoursOptions& options) {
  const bool learning = !options.learnName.empty();
  const bool dumping = options.dumpMain || options.dumpAll || options.overlaps;
  const bool noInputs = options.sources.arguments.empty() && options.sources.filesFrom.empty();
  if (learning && (options.json || options.jsonl || options.csv || dumping))
    throw CLI::ValidationError("--learn", "prints the learned record only; --json, --jsonl, --csv, --dump, --all "
                                          "and --overlaps do not apply");
  if (learning && noInputs) throw CLI::RequiredError("--learn needs at least one SAMPLE");
  if (learning && std::find(options.sources.arguments.begin(), options.sources.arguments.end(), kStandardInput) !=
                      options.sources.arguments.end())
    throw CLI::ValidationError("--learn", "samples are read from files, not from standard input");
  if (!learning && noInputs && !options.overlaps) throw CLI::RequiredError("IMAGE");
}

}  // namespace

void addColoursCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<ColoursOptions>();
  CLI::App* command = app.add_subcommand(
      "colours",
      "Print the main colours of images with their shares in percent, or learn a colour's box from samples");
  command->add_option("IMAGE", options->sources.arguments,
                      "Images to index (PNG or JPEG), folders of them, or '-' for one image on standard input; "
                      "with --learn, the samples");
  addFilesFromOption(*command, options->sources);
  CLI::Option* json = command->add_flag("--json", options->json, "Write the results as one JSON array");
  CLI::Option* jsonl =
      command->add_flag("--jsonl", options->jsonl, "Write one JSON object a line, as each result is ready");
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
  jsonl->excludes(json);
  jsonl->excludes(csv);
  dump->excludes(all);
  for (CLI::Option* report : {dump, all, overlaps}) {
    report->excludes(json);
    report->excludes(jsonl);
    report->excludes(csv);
  }
  script->needs(learn);
  setExamples(*command, {
                            "plmimage colours mug.jpg shirt.png            the main colours of two photos",
                            "plmimage colours -j 6 shots/                  every .png, .jpg and .jpeg below shots/",
                            "plmimage colours --jsonl --files-from list.txt > colours.jsonl",
                            "find shots -name '*.jpg' | plmimage colours --files-from - --csv",
                            "plmimage colours - < mug.jpg                  one photo from standard input",
                            "plmimage colours --learn red crop1.png crop2.png",
                        });

  command->callback([options, &context] {
    checkCombination(*options);
    context.setExitCode(options->learnName.empty() ? runIndexing(context, *options) : runLearning(context, *options));
  });
}

}  // namespace plm_cli
