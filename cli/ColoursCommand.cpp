// `plmimage colours`: the main colours of product photos, the indexer's
// reports, and learning one colour's box from samples.
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <CLI/CLI.hpp>

#include "BuiltinColourTables.h"
#include "ColourChoice.h"
#include "ColourLearning.h"
#include "ColourOptions.h"
#include "ColourTableFile.h"
#include "ColourTableFitting.h"
#include "ColoursIndexing.h"
#include "ColoursResult.h"
#include "CommandContext.h"
#include "CommandHelp.h"
#include "Commands.h"
#include "HtmlReport.h"
#include "InputFiles.h"
#include "JsonOutput.h"
#include "LabelledColoursFile.h"
#include "NearestName.h"
#include "PLMImageIndexing.h"
#include "ParallelMap.h"
#include "TerminalSwatch.h"
#include "VyxPixelImage.h"

namespace plm_cli {

// Worked on again alone (see ParallelMap.h).
bool ranOutOfMemory(const ImageColours& result) { return !result.ok && isOutOfMemoryReason(result.error); }

namespace {

constexpr int kPrintOverlaps = 1;
// The image files' limit, and an image's first bytes.
constexpr StandardInputRules kImageOnStandardInput = {VyxPixelImage::kMaxFileBytes, &VyxPixelImage::StartsLikeImage,
                                                      VyxPixelImage::kSignatureBytes, "not a PNG or JPEG file"};

// Filled during the parse through the references addColoursCommand hands to CLI11, and only read
// afterwards. An empty string stands for an option that was not given, so fitTable and learnName
// also decide which of the three runs happens. The background mode differs: its default is
// "first", and the checks compare with that.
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
  // Used by the indexing run as a whole; learning into a table takes just the table name from it,
  // as the table to start from.
  plm_toolkit::ColourOptions colours;
  std::string tableOut;
  std::string fitTable;
  std::string htmlPath;
};

// Leaves ok as a new result has it, because ColoursIndexer sets it to true after a complete
// analysis and nowhere else. The path is kept, so the failure still shows which input it belongs
// to.
ImageColours failedIndexing(const std::string& path, const std::string& reason) {
  ImageColours result;
  result.path = path;
  result.error = cannotReadMessage(path, reason);
  return result;
}

// An input that was not read: a file or folder the walk could not take, or
// the list of files itself.
ImageColours failedInput(const InputStream& inputs, size_t index) {
  // The message comes from the input list, which knows why the walk failed; cannotReadMessage is
  // passed in so that an unreadable file is worded as an image failure is.
  ImageColours result;
  result.path = inputs.path(index);
  result.error = failedInputMessage(inputs, index, cannotReadMessage);
  return result;
}

// Each worker has its own analyser, which indexes every image from fresh
// counts (runs on one indexer add up).
class IndexingWorker {
 public:
  // Keeps a pointer to the inputs, not a copy, so the stream must outlive every worker made over
  // it.
  IndexingWorker(const InputStream& inputs, const plm_toolkit::ColourAnalyser& analyser, bool thumbnails)
      : _inputs(&inputs), _indexer(analyser, thumbnails) {}
  ImageColours operator()(size_t index) {
    const std::string& path = _inputs->path(index);
    // Tested before the path is used: an input with a problem becomes a failed result at its own
    // place and is never opened as an image.
    if (_inputs->problem(index)) return failedInput(*_inputs, index);
    if (path != kStandardInput) return _indexer.indexFile(path);
    // Points at bytes that StandardInput hands out, so nothing is copied here; the pointer stays
    // null unless the read succeeds, and the failure branch returns before it is used.
    const std::vector<unsigned char>* bytes = nullptr;
    std::string why;
    if (!StandardInput::read(kImageOnStandardInput, bytes, why)) return failedIndexing(kStandardInput, why);
    return _indexer.indexBytes(kStandardInput, *bytes);
  }
  // Lets the dumping run reach the counts of the image this worker has just indexed. It is
  // meaningful until the next call, which starts from fresh counts.
  PLMImageIndexing& indexer() { return _indexer.indexer(); }

 private:
  const InputStream* _inputs;
  ColoursIndexer _indexer;
};

// Copies failed results too: their error travels with the path, so the report can show an image
// that has no colours.
ReportEntry reportEntryOf(const ImageColours& result) {
  ReportEntry entry;
  entry.path = result.path;
  entry.error = result.error;
  entry.colours = result.colours;
  entry.pixels = result.pixels;
  entry.processedPixels = result.processedPixels;
  entry.backgroundPixels = result.backgroundPixels;
  entry.thumbnailUri = result.thumbnail.dataUri;
  entry.thumbnailWidth = result.thumbnail.width;
  entry.thumbnailHeight = result.thumbnail.height;
  return entry;
}

// Writes each result as it comes, in the chosen format. A failure is named
// on stderr where its file stands in the input (and in JSON, also as an
// entry).
class ColoursPrinter {
 public:
  // The CSV header is written here, before any result, so it stands first and appears once even
  // when every image fails. Swatches belong to the plain text format and are switched off for the
  // three machine formats, whatever the terminal can show.
  ColoursPrinter(const CommandContext& context, const ColoursOptions& options, HtmlReport* report)
      : _context(context),
        _options(options),
        _report(report),
        _swatches(!options.json && !options.jsonl && !options.csv && context.swatchesWanted()) {
    if (_options.csv) _context.writeOut(coloursCsvHeader());
  }
  // Takes one result through three steps: a failure goes to stderr, the report gets its entry,
  // then the chosen format is written. A failure does not stop the batch; it is remembered for the
  // exit code.
  void operator()(const ImageColours& result) {
    if (!result.ok) {
      _failed = true;
      _context.reportError(result.error);
    }
    std::string reportError;
    if (_report && !_report->add(reportEntryOf(result), reportError)) failReport(reportError);
    if (_options.json) {
      _context.writeOut(_array.element(coloursJsonEntry(result)));
    } else if (_options.jsonl) {
      _context.writeOut(jsonLine(coloursJsonEntry(result)));
    } else if (_options.csv) {
      // Gives an empty string for a failed image, so in CSV a failure is seen on stderr and in the
      // exit code but not as a row.
      _context.writeOut(coloursCsvRows(result));
    } else if (result.ok) {
      // The blank line goes between images, not after them: with two good images the second alone
      // is preceded by one. Failed images do not set the flag, so a batch that starts with a
      // failure has no leading blank line.
      _context.writeOut((_anyText ? "\n" : "") + formatColoursText(result, _swatches));
      _anyText = true;
    }
  }
  // Must be called once, after the last result: it closes the JSON array, which is not valid JSON
  // until then, and finishes the report.
  void end() {
    if (_options.json) _context.writeOut(_array.end());
    std::string reportError;
    if (_report && !_report->finish(reportError)) failReport(reportError);
  }
  bool failed() const { return _failed; }

 private:
  // Said once: the report's later pages fail the same way.
  void failReport(const std::string& error) {
    // Set on every failure, while the message is held back after the first; a run whose images
    // were all indexed still ends with a failure code if its report could not be written.
    _failed = true;
    if (!_reportFailed) _context.reportError(error);
    _reportFailed = true;
  }

  // Both references, and the report pointer below, are borrowed: the caller's objects must live
  // until end() has returned.
  const CommandContext& _context;
  const ColoursOptions& _options;
  HtmlReport* _report;
  bool _swatches;
  bool _reportFailed = false;
  JsonArrayText _array;
  bool _anyText = false;
  bool _failed = false;
};

// Describes the run at the head of the report. The mode and tolerance come from the analyser, not
// from the command line, so defaults are shown as they were applied. For a run without options the
// text reads "Background: first, the first pixel's colour. Colours: the predefined boxes."
std::string reportSettings(const ColoursOptions& options, const plm_toolkit::ColourAnalyser& analyser) {
  const plm_toolkit::BackgroundOptions& background = analyser.background();
  std::string text = std::string("Background: ") + plm_toolkit::backgroundModeName(background.mode);
  if (background.mode == plm_toolkit::BackgroundMode::kBorder)
    text += " (tolerance " + std::to_string(background.tolerance) + ")";
  text += background.mode == plm_toolkit::BackgroundMode::kFirst ? ", the first pixel's colour" : "";
  text += ". Colours: ";
  text += options.colours.table.empty()
              ? std::string("the predefined boxes")
              : "the table '" + options.colours.table + "' (" + std::to_string(analyser.table().size()) + " boxes)";
  return text + ".";
}

// Indexes the images, after an optional overlap report. A bad table or colour option ends the run
// with the usage code before any image is opened; a failed image lets the others go on and changes
// the exit code at the end.
int runIndexing(const CommandContext& context, const ColoursOptions& options) {
  // Owns the analyser that the reference below and the workers use, so it has to stay in scope
  // until the last image is done.
  const plm_toolkit::Outcome<plm_toolkit::ColourAnalyser> chosen = plm_toolkit::colourAnalyserFor(options.colours);
  if (!chosen) {
    context.reportError(chosen.error());
    return kExitUsage;
  }
  const plm_toolkit::ColourAnalyser& analyser = chosen.value();
  if (options.overlaps) {
    // The boxes are the table's, the same for every image: report them once.
    PLMImageIndexing fresh;
    std::string error;
    // The overlaps are computed by an indexer that has counted nothing, with the chosen table
    // installed first; without this step it would report on the predefined boxes even when --table
    // names others.
    if (!plm_toolkit::installColourTable(analyser.table(), fresh, error)) {
      context.reportError("table: " + error);
      return kExitUsage;
    }
    fresh.computeColorIntersection(kPrintOverlaps);
    // The library prints through stdio, so its text is pushed out before anything else is written
    // for the images.
    std::fflush(stdout);
  }
  // Read as the work goes: a batch of any size keeps only the inputs near
  // those being worked on.
  InputStream inputs(options.sources, InputKind::kImage);
  // With --overlaps and no image the work is finished here, and neither a printer nor a report
  // page is started.
  if (!inputs.exists(0)) return kExitOk;
  std::unique_ptr<HtmlReport> report;
  // Thumbnails follow from the report: without --html the pointer stays null and no time goes into
  // making previews nobody sees.
  if (!options.htmlPath.empty()) report.reset(new HtmlReport(options.htmlPath, reportSettings(options, analyser)));
  const bool thumbnails = report != nullptr;
  ColoursPrinter printer(context, options, report.get());
  // Turns a reason given for an index into an ordinary failed result, so the printer handles it
  // like any other failure.
  auto failed = [&](size_t index, const std::string& reason) { return failedIndexing(inputs.path(index), reason); };
  if (options.dumpMain || options.dumpAll) {
    // The library prints its dumps on stdout itself, so the files are done
    // one after another and each dump follows its file's colours.
    IndexingWorker worker(inputs, analyser, thumbnails);
    MapPlan plan;
    plan.oneAtATime = true;
    // The worker is passed by std::ref because the dump below reads its indexer. A copy would do
    // the indexing in its own counts and leave this one with nothing to dump.
    parallelMapOver(
        context, inputs, plan, [&] { return std::ref(worker); }, failed,
        [&](size_t, ImageColours&& result) {
          printer(result);
          // A failed image has no counts of its own to dump.
          if (!result.ok) return;
          // Flushed before and after the dump, so that the image's colours, its dump and the next
          // image's colours reach stdout in that order.
          std::fflush(stdout);
          worker.indexer().dumpColorArray(options.dumpAll ? PLM_DUMP_ALL_COLORS : PLM_DUMP_MAIN_COLORS);
          std::fflush(stdout);
        });
  } else {
    MapPlan plan;
    // Work is weighed by file size, which is known without decoding; the memory figure instead
    // estimates what the image takes while being indexed, so that large images are not all worked
    // on at once.
    plan.weight = [&](size_t index) { return fileWeight(inputs.path(index)); };
    plan.memory = [&](size_t index) { return imageMemory(inputs.path(index), kColoursBytesPerPixel); };
    // Here the factory returns a new worker by value, so no two workers share counts. Results
    // reach the single printer, which keeps the JSON separators and the failure flag for the
    // batch.
    parallelMapOver(
        context, inputs, plan, [&] { return IndexingWorker(inputs, analyser, thumbnails); }, failed,
        [&](size_t, ImageColours&& result) { printer(result); });
  }
  // Comes before failed() is read: the report may fail on its last page, and that must still show
  // in the exit code.
  printer.end();
  return printer.failed() ? kExitInputFailed : kExitOk;
}

// True for anything at the path, a folder included. False for any failure of stat, so a path that
// cannot be reached counts as absent.
bool fileExists(const std::string& path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0;
}

// Rounds to three decimals for reading, so 0.08333 is shown as 0.083; the table file gets the box
// itself, not this text.
std::string boxText(const plm_toolkit::ColourBox& box) {
  char text[160];
  std::snprintf(text, sizeof text, "centre h %.3f s %.3f v %.3f, width h %.3f s %.3f v %.3f", box.h, box.s, box.v,
                box.dh, box.ds, box.dv);
  return text;
}

// --learn NAME ... --table-out FILE: the learned box goes into the table
// (that of --table, else FILE as it is, else the predefined one) in place
// of the boxes of that name, or at its end; FILE is written only when every
// sample taught something.
int runLearningIntoTable(const CommandContext& context, const ColoursOptions& options,
                         const std::vector<std::string>& samples, std::vector<std::string> failures) {
  plm_toolkit::ColourTable table;
  std::string error;
  // Chooses where the table starts. With --table a.json --table-out b.json it is a.json, even if
  // b.json exists; without --table an existing b.json is added to; with neither the name is empty
  // and the predefined table is used. Repeated runs with the same --table-out therefore build up
  // one table.
  const std::string& base =
      options.colours.table.empty() && fileExists(options.tableOut) ? options.tableOut : options.colours.table;
  if (base.empty()) {
    table = plm_toolkit::predefinedColourTable();
  } else if (!plm_toolkit::loadNamedColourTable(base, table, error)) {
    context.reportError(error);
    return kExitUsage;
  }
  const plm_toolkit::LearnedColour learned = plm_toolkit::learnColour(options.learnName, samples);
  // Inputs that could not be taken come first, then samples that taught nothing. The whole list is
  // reported before the run stops, so a user can mend them in one go.
  failures.insert(failures.end(), learned.failures.begin(), learned.failures.end());
  for (const std::string& failure : failures) context.reportError(failure);
  // Stricter than learning without a table: one bad sample among three is enough to leave the file
  // as it was, because a box learned from part of the samples would replace the old one for good.
  if (!failures.empty() || !learned.learned) {
    context.reportError("nothing written to '" + options.tableOut + "'");
    return kExitInputFailed;
  }
  // Goes to the user as a note and does not stop the run; the box is still written.
  if (!learned.warning.empty()) context.reportNote("warning: " + learned.warning);
  // Changes the table in memory. The file is touched by the save below, so a merge that fails
  // leaves it alone.
  if (!plm_toolkit::mergeColourRecords(table, learned.records(), error)) {
    context.reportError(error);
    return kExitUsage;
  }
  if (!plm_toolkit::saveColourTableFile(options.tableOut, table, error)) {
    context.reportError(error);
    return kExitInputFailed;
  }
  // Looked up in the merged table, after the boxes of the old name have gone, so a box is not said
  // to overlap the one it replaced. An overlap is a warning: the file is already written and the
  // run succeeds.
  const std::vector<std::string> overlapped = plm_toolkit::overlappedNames(table, learned.records());
  if (!overlapped.empty()) {
    std::string names;
    // The first name opens with a quote and later ones with a comma, giving for two names 'red',
    // 'pink'.
    for (const std::string& name : overlapped) names += (names.empty() ? "'" : ", '") + name + "'";
    context.reportError("warning: the box learned for '" + options.learnName + "' overlaps those of " + names +
                        ": their colours are counted under both names");
  }
  std::string text = "learned '" + options.learnName + "' from " + std::to_string(samples.size()) +
                     (samples.size() == 1 ? " sample:" : " samples:");
  for (const plm_toolkit::ColourBox& box : learned.records()) text += "\n  " + boxText(box);
  context.writeOut(text + "\nwrote '" + options.tableOut + "' (" + std::to_string(table.size()) + " colours)\n");
  return kExitOk;
}

// Learns from samples either into a table file or into a box that is printed. The inputs are
// expanded into a full list first, since learning needs the samples together, unlike indexing,
// which reads its inputs as it goes.
int runLearning(const CommandContext& context, const ColoursOptions& options) {
  const InputList inputs = expandInputs(options.sources, InputKind::kImage);
  std::vector<std::string> samples;
  std::vector<std::string> failures;
  for (size_t i = 0; i < inputs.size(); ++i) {
    if (inputs.problem(i))
      failures.push_back(failedInputMessage(inputs, i, cannotReadMessage));
    else
      samples.push_back(inputs.path(i));
  }
  // The failures go along, because there they prevent the file from being written; below they do
  // not prevent the record from being printed.
  if (!options.tableOut.empty()) return runLearningIntoTable(context, options, samples, failures);
  // The library's learning widens a box it has: a name of the predefined
  // table, in any case.
  std::vector<std::string> names;
  // A name may have several boxes, so it is taken once, at its first place in the table; otherwise
  // the message below would list it repeatedly.
  for (const plm_toolkit::ColourBox& box : plm_toolkit::predefinedColourTable())
    if (std::find(names.begin(), names.end(), box.name) == names.end()) names.push_back(box.name);
  // Later lookups compare names exactly, so MAGENTA has to become magenta here. When nothing
  // matches, the name stays as typed and learnColourFromSamples finds it unknown.
  const std::string spelt = plm_toolkit::nameIgnoringCase(options.learnName, names);
  const std::string name = spelt.empty() ? options.learnName : spelt;
  PLMImageIndexing indexer;
  const LearnOutcome outcome = learnColourFromSamples(indexer, name, samples);
  // An unknown name is a usage error and no sample has been opened yet. The message offers the
  // nearest name if there is one, the full list, and the command that learns a new colour into a
  // table.
  if (!outcome.nameKnown) {
    const std::string near = plm_toolkit::nearestName(options.learnName, names);
    std::string known;
    for (const std::string& each : names) known += (known.empty() ? "" : ", ") + each;
    context.reportError("no colour named '" + options.learnName + "' among the predefined ones" +
                        (near.empty() ? "" : "; did you mean '" + near + "'?") + " (" + known +
                        "); a new colour is learned into a table: --learn " + options.learnName +
                        " SAMPLE... --table-out FILE");
    return kExitUsage;
  }
  failures.insert(failures.end(), outcome.failures.begin(), outcome.failures.end());
  for (const std::string& failure : failures) context.reportError(failure);
  // No sample taught anything, so there is no learned record to print. With three samples and
  // three failures this returns; with one failure the record is printed and the exit code still
  // tells of it. It also holds for zero samples, when every input failed before learning.
  if (outcome.failures.size() == samples.size()) return kExitInputFailed;
  // Not null: learnColourFromSamples has already found a record of this name in the same indexer.
  // If the name has several records, the first is the one printed.
  const PLMReferenceColor* learned = firstRecordNamed(indexer, name);
  learned->dumpForCode(nullptr, options.script ? PLM_CODE_FOR_SCRIPT : PLM_CODE_FOR_TABLE);
  std::fflush(stdout);
  return failures.empty() ? kExitOk : kExitInputFailed;
}

// One decimal, so 1 of 8 gives 12.5. A whole of zero gives 0.0 instead of a division by zero.
std::string percentText(double part, double whole) {
  char text[16];
  std::snprintf(text, sizeof text, "%.1f", whole > 0 ? 100.0 * part / whole : 0.0);
  return text;
}

// --fit-table COLOURS --table-out FILE: a whole vocabulary from labelled
// colours, with how well it names them.
int runFitting(const CommandContext& context, const ColoursOptions& options) {
  // Loads the labelled colours, fits a table, saves it, then reports how well it agrees. The fit
  // is held to the indexer's table capacity, so the result can be installed there. When loading
  // fails the fit is skipped, and error holds the reason of whichever step failed.
  std::vector<plm_toolkit::LabelledColour> colours;
  std::string error;
  plm_toolkit::FittedTable fitted;
  if (!plm_toolkit::loadLabelledColoursFile(options.fitTable, colours, error) ||
      !plm_toolkit::fitColourTable(colours, PLMImageIndexing::kTableCapacity, fitted, error)) {
    context.reportError(error);
    context.reportError("nothing written to '" + options.tableOut + "'");
    return kExitUsage;
  }
  if (!plm_toolkit::saveColourTableFile(options.tableOut, fitted.table, error)) {
    context.reportError(error);
    return kExitInputFailed;
  }
  std::string text;
  // Summed over the names so that the overall figure is weighted. Names agreeing for 3 of 3 and 1
  // of 2 give 4 of 5, or 80.0, and not 75.0, the mean of their percentages.
  double weight = 0, agreed = 0;
  for (const plm_toolkit::NameAgreement& name : fitted.names) {
    text += "'" + name.name + "': " + std::to_string(name.records) + (name.records == 1 ? " box, " : " boxes, ") +
            percentText(name.agreed, name.weight) + " % of its colours inside\n";
    weight += name.weight;
    agreed += name.agreed;
  }
  text += "overall " + percentText(agreed, weight) + " % of the weight named as labelled\n";
  context.writeOut(text + "wrote '" + options.tableOut + "' (" + std::to_string(fitted.table.size()) + " colours)\n");
  return kExitOk;
}

// Catches the combinations that are not declared to CLI11 as excludes or needs. It runs before any
// work and throws CLI11's own errors, so they are usage errors like the parser's. The first
// mistake found is the one reported.
void checkCombination(const ColoursOptions& options) {
  if (!options.fitTable.empty()) {
    if (options.tableOut.empty()) throw CLI::RequiredError("--fit-table needs --table-out FILE");
    // --learn and --script are not in this list because the option declarations already keep them
    // out: --fit-table excludes --learn, and --script needs it. Giving --background first passes,
    // as it cannot be told from the default.
    if (!options.sources.arguments.empty() || !options.sources.filesFrom.empty() || !options.colours.table.empty() ||
        options.json || options.jsonl || options.csv || options.dumpMain || options.dumpAll || options.overlaps ||
        !options.htmlPath.empty() || options.colours.background != "first" || options.colours.tolerance)
      throw CLI::ValidationError("--fit-table",
                                 "fits a table from the labelled colours alone; it takes no IMAGE and "
                                 "no other option but --table-out");
    // The colour options need no check here: the test above has shown them to be at their
    // defaults.
    return;
  }
  if (!options.tableOut.empty() && options.learnName.empty())
    throw CLI::ValidationError("--table-out", "writes the table of --learn or --fit-table; give one of them");
  const bool learning = !options.learnName.empty();
  const bool dumping = options.dumpMain || options.dumpAll || options.overlaps;
  const bool noInputs = options.sources.arguments.empty() && options.sources.filesFrom.empty();
  if (learning && (options.json || options.jsonl || options.csv || dumping))
    throw CLI::ValidationError("--learn",
                               "prints the learned record only; --json, --jsonl, --csv, --dump, --all "
                               "and --overlaps do not apply");
  if (learning && noInputs) throw CLI::RequiredError("--learn needs at least one SAMPLE");
  // Searches the arguments alone. A list of sample files may still come from standard input
  // through --files-from.
  if (learning && std::find(options.sources.arguments.begin(), options.sources.arguments.end(), kStandardInput) !=
                      options.sources.arguments.end())
    throw CLI::ValidationError("--learn", "samples are read from files, not from standard input");
  // --overlaps reports on the table, so it is the one indexing option that makes sense without an
  // image.
  if (!learning && noInputs && !options.overlaps) throw CLI::RequiredError("IMAGE");
  if (learning && (options.colours.background != "first" || options.colours.tolerance || !options.htmlPath.empty()))
    throw CLI::ValidationError("--learn",
                               "learns from the samples' pixels; --background, --tolerance and --html "
                               "do not apply");
  // Without --table-out the box is learned from the predefined table, and a --table would be
  // silently ignored; this refuses it instead.
  if (learning && options.tableOut.empty() && !options.colours.table.empty())
    throw CLI::ValidationError("--table", "with --learn, name the table to write with --table-out");
  // Comes last, so a mistake about the kind of run is named before one within the colour options.
  checkColourChoice(options.colours);
}

}  // namespace

void addColoursCommand(CLI::App& app, CommandContext& context) {
  // Shared with the callback at the end, because this function returns before the command line is
  // parsed. CLI11 keeps references to these fields, and the captured pointer keeps them alive.
  auto options = std::make_shared<ColoursOptions>();
  CLI::App* command = app.add_subcommand(
      "colours", "Print the main colours of images with their shares in percent, or learn a colour's box from samples");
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
  CLI::Option* learn =
      command->add_option("--learn", options->learnName,
                          "Learn the box of the colour NAME from the samples, in order, and print it (or, with "
                          "--table-out, write it into a table); samples are crops of the colour "
                          "alone, not whole photos");
  learn->type_name("NAME");
  CLI::Option* script = command->add_flag("--script", options->script, "With --learn: print the record in script form");
  CLI::Option* tableOut = command->add_option(
      "--table-out", options->tableOut,
      "With --learn: write the learned box into this colour table (JSON), in place of the boxes of that name or "
      "added at the end; the table is that of --table, else this file as it is, else the predefined boxes. With "
      "--fit-table: the fitted table");
  tableOut->type_name("FILE");
  CLI::Option* fit = command->add_option(
      "--fit-table", options->fitTable,
      "Fit a whole colour table to the labelled colours in COLOURS.csv (lines r,g,b,name or r,g,b,name,weight) and "
      "write it with --table-out: boxes that do not overlap, several for a name as needed");
  fit->type_name("COLOURS.csv");
  // One declaration covers both directions, whichever option comes first on the command line.
  fit->excludes(learn);
  // Replaces the short default texts, which refer the reader to this command, with the full
  // explanations.
  ColourChoiceHelp colourHelp;
  colourHelp.background =
      "What is not counted: 'first' (default) the first pixel's colour, as the library does; 'border' "
      "the region joined to the border whose colour is near the border's dominant colour; 'none' "
      "nothing. Transparent pixels are background in every mode but none";
  colourHelp.tolerance =
      "With --background border: how far, in any of red, green and blue (0 to 255), a pixel may lie from "
      "the border's dominant colour (default " +
      std::to_string(plm_toolkit::kDefaultBorderTolerance) + ", which takes in JPEG noise on white and grey)";
  colourHelp.table =
      "Count with the colour table in FILE (JSON) instead of the predefined boxes; 'basic' is the "
      "built-in table of the eleven basic colour terms (for product facets), 'predefined' the library's "
      "own (a file of either name is given as ./basic)";
  addColourChoiceOptions(*command, options->colours, colourHelp);
  command
      ->add_option("--html", options->htmlPath,
                   "Also write a report page: a preview, the main colours as a share bar and the pixel counts "
                   "of every image (REPORT-2.html and so on after each thousand images)")
      ->type_name("REPORT.html");
  json->excludes(csv);
  jsonl->excludes(json);
  jsonl->excludes(csv);
  dump->excludes(all);
  // These three are printed on stdout by the library itself, and their text in the middle would
  // break a JSON or CSV document.
  for (CLI::Option* report : {dump, all, overlaps}) {
    report->excludes(json);
    report->excludes(jsonl);
    report->excludes(csv);
  }
  script->needs(learn);
  // With a table to write, the box goes into the file and no record is printed, so there is
  // nothing for --script to shape.
  tableOut->excludes(script);
  setExamples(*command, {
                            "plmimage colours mug.jpg shirt.png            the main colours of two photos",
                            "plmimage colours -j 6 shots/                  every .png, .jpg and .jpeg below shots/",
                            "plmimage colours --jsonl --files-from list.txt > colours.jsonl",
                            "find shots -name '*.jpg' | plmimage colours --files-from - --csv",
                            "plmimage colours - < mug.jpg                  one photo from standard input",
                            "plmimage colours --background border mug.jpg  a JPEG on a white studio ground",
                            "plmimage colours --html report.html shots/    a page to look at",
                            "plmimage colours --table examples/tables/more-colours.json mug.png",
                            "plmimage colours --learn brown crop1.png crop2.png --table-out mine.json",
                            "                                              samples are crops of the colour alone",
                            "plmimage colours --learn red crop1.png crop2.png",
                            "plmimage colours --fit-table swatches.csv --table-out shop.json",
                            "plmimage colours --table basic mug.png         the eleven basic colour terms",
                        });

  // Runs after the parse has filled the options, and checks them before choosing a run. The
  // context is captured by reference and must outlive the parse; the exit code is left in it,
  // since a callback returns nothing.
  command->callback([options, &context] {
    checkCombination(*options);
    if (!options->fitTable.empty())
      context.setExitCode(runFitting(context, *options));
    else
      context.setExitCode(options->learnName.empty() ? runIndexing(context, *options) : runLearning(context, *options));
  });
}

}  // namespace plm_cli
