// `plmimage index`, `plmimage search` and `plmimage similar QUERY --db FILE`:
// images read once into a catalogue file, then found by colour and by shape
// from the catalogue alone.
#include "CatalogueCommands.h"

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "CatalogueError.h"
#include "CataloguePaths.h"
#include "CatalogueQueries.h"
#include "CatalogueStore.h"
#include "CatalogueWalk.h"
#include "ColourChoice.h"
#include "ColourCriteria.h"
#include "ColourCriterionText.h"
#include "CommandHelp.h"
#include "ImageAnalysis.h"
#include "IndexPlan.h"
#include "IndexRow.h"
#include "InputFiles.h"
#include "JsonOutput.h"
#include "NameText.h"
#include "ParallelMap.h"
#include "SimilarOutput.h"
#include "SqliteCatalogueStore.h"

namespace plm_cli {

namespace {

using plm_catalogue::CatalogueError;
using plm_catalogue::CatalogueStore;

constexpr int kJsonIndent = 2;
constexpr const char* kOutputSeparator = "\t";

// ---- index ------------------------------------------------------------

// The image files under the inputs, walked as every command walks them
// (InputFiles.h), for the catalogue to sort out (CatalogueWalk.h).
plm_catalogue::CatalogueWalk walkInputs(const InputSources& sources, const std::string& catalogue) {
  // The refusal comes before the inputs are expanded. It is a usage error of the command line, not
  // a CatalogueError, so the handler in the index callback lets it pass.
  for (const std::string& argument : sources.arguments)
    if (argument == kStandardInput)
      throw CLI::ValidationError("'-' (standard input)", "the catalogue keeps images by the path of their file");
  const InputList inputs = expandInputs(sources, InputKind::kImage);
  std::vector<plm_catalogue::WalkedInput> expanded;
  expanded.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    // A null pointer means the input expanded without trouble; it becomes an empty string, so in
    // the walk an empty problem stands for none.
    const std::string* problem = inputs.problem(i);
    expanded.push_back({inputs.path(i), problem ? *problem : std::string(), inputs.isFailedList(i)});
  }
  std::vector<std::string> folders;
  for (const std::string& argument : sources.arguments) {
    // The error_code overload does not throw: an argument that is missing or cannot be examined
    // simply counts as no folder here.
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) folders.push_back(argument);
  }
  return plm_catalogue::catalogueWalkOf(expanded, folders, catalogue);
}

// Filled in by the option parser through references to its fields, so one object has to live from
// the registration of the command until its callback runs.
struct IndexOptions {
  std::string catalogue;
  InputSources sources;
  bool prune = false;
  plm_toolkit::ColourOptions colours;
  bool json = false;
};

// The row of one file, as the parallel map hands it back.
struct ReadRow {
  plm_catalogue::IndexRow row;
  // A friend defined inside the class is found through its argument's type alone. It recognises a
  // row whose error text is the out-of-memory reason, so that case can be told from an ordinary
  // unreadable image.
  friend bool ranOutOfMemory(const ReadRow& read) { return isOutOfMemoryReason(read.row.error()); }
};

// Reads one file per call, with an analyser of its own built from the chosen colours. It keeps a
// pointer to the work list, not a copy, so the list must outlive the worker and must not change
// meanwhile.
class IndexWorker {
 public:
  IndexWorker(const std::vector<plm_catalogue::IndexWork>& work, const plm_toolkit::ColourAnalyser& colours)
      : _work(&work), _analyser(colours) {}
  ReadRow operator()(size_t index) { return {plm_catalogue::readIndexRow((*_work)[index], _analyser)}; }

 private:
  const std::vector<plm_catalogue::IndexWork>* _work;
  plm_catalogue::ImageAnalyser _analyser;
};

// Picks the singular for exactly 1: 1 gives "1 image read", while 0 gives "0 images read" and 3 "3
// images read".
std::string countText(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

// Opens the catalogue, lets an IndexPlan decide from the walk which files need reading, reads
// those in parallel and hands each row back to the plan, which closes with the summary that is
// printed. Errors from the catalogue leave as CatalogueError for the callback to report.
int runIndex(const CommandContext& context, const IndexOptions& options) {
  using Failure = plm_catalogue::IndexFailure;
  // Settled before the catalogue is opened, so a colour choice that is refused here does not leave
  // a new catalogue file behind.
  const plm_toolkit::Outcome<plm_toolkit::ColourAnalyser> chosen = plm_toolkit::colourAnalyserFor(options.colours);
  if (!chosen) {
    context.reportError(chosen.error());
    return kExitUsage;
  }
  const plm_toolkit::ColourAnalyser& colours = chosen.value();
  std::unique_ptr<CatalogueStore> store =
      plm_catalogue::openSqliteCatalogue(options.catalogue, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
  // The files that could not be indexed, for --json; each is named on stderr
  // as it is met, as is every other failure.
  nlohmann::ordered_json failures = nlohmann::ordered_json::array();
  // Given to the plan, which calls it with its failures. Each kind gets its own wording on stderr;
  // walk failures and kept entries return early, so they are not listed in the JSON array, while
  // the other kinds fall out of the switch and are.
  auto report = [&](const Failure& failure) {
    const std::string& path = failure.path;
    switch (failure.kind) {
      case Failure::Kind::kWalk:
        // A walk failure may bring its complete message, which is printed as it stands; otherwise
        // the path is put in front of the reason.
        context.reportError(failure.wholeMessage ? failure.why : "cannot index '" + path + "': " + failure.why);
        return;
      case Failure::Kind::kKept:
        context.reportError("'" + path + "' is kept in the catalogue: " + failure.why);
        return;
      case Failure::Kind::kMissing:
      case Failure::Kind::kWentAway:
        context.reportError("cannot index '" + path + "': " + failure.why);
        break;
      case Failure::Kind::kUnreadable:
        context.reportError("cannot read image '" + path + "': " + failure.why);
        break;
    }
    failures.push_back({{"file", path}, {"error", failure.why}});
  };
  plm_catalogue::IndexPlan plan(*store, walkInputs(options.sources, options.catalogue), options.prune, colours, report);
  // A reference into the plan, used by the weights, the workers and the failure rows below, so the
  // plan has to stay alive until the map is done.
  const std::vector<plm_catalogue::IndexWork>& work = plan.work();
  MapPlan mapPlan;
  // The cost of an item is its file size in bytes; an item already recorded as unreadable costs 0.
  // A 5,000,000-byte photo thus weighs five times as much as a 1,000,000-byte one.
  mapPlan.weight = [&](size_t index) {
    return work[index].recordedUnreadable ? 0 : static_cast<std::uint64_t>(work[index].stamp.size);
  };
  // The three functions make a worker, turn a failed item into a row that carries the reason, and
  // pass a finished row to the plan. Because a failure becomes a row too, the plan hears of that
  // file instead of losing it.
  parallelMap(
      context, work.size(), mapPlan, [&] { return IndexWorker(work, colours); },
      [&](size_t index, const std::string& reason) {
        return ReadRow{plm_catalogue::failedIndexRow(work[index], reason)};
      },
      [&](size_t, ReadRow&& read) { plan.take(std::move(read.row)); });
  // Must follow the map, when the rows have been taken; the counts below come from here.
  const plm_catalogue::IndexSummary summary = plan.finish();
  if (options.json) {
    // The fields of Python's IndexSummary.
    const nlohmann::ordered_json json = {{"catalogue", options.catalogue},
                                         {"read", summary.read},
                                         {"unchanged", summary.unchanged},
                                         {"unreadable", summary.unreadable},
                                         {"removed", summary.removed},
                                         {"files", summary.files},
                                         {"failures", failures}};
    context.writeOut(jsonText(json, kJsonIndent) + "\n");
  } else {
    context.writeOut(displayName(options.catalogue) + ": " + countText(summary.read, "image read", "images read") +
                     ", " + std::to_string(summary.unchanged) + " unchanged, " + std::to_string(summary.unreadable) +
                     " unreadable, " + std::to_string(summary.removed) + " removed; " +
                     countText(summary.files, "file", "files") + " in the catalogue\n");
  }
  // Judged by the summary's failures, not by the JSON array above, which leaves some kinds out.
  // The counts are written in either case, so a failing exit code does not mean that nothing was
  // indexed.
  return summary.failures.empty() ? kExitOk : kExitInputFailed;
}

// ---- search -----------------------------------------------------------

struct SearchOptions {
  std::string catalogue;
  std::vector<std::string> colours;
  // 0 stands for an option that was not given; the callback refuses a 0 typed by the user.
  size_t top = 0;
  bool json = false;
};

// Turns one NAME:PERCENT text, such as red:40, into a criterion. Text that does not parse becomes
// a usage error against --colour with the parser's reason.
plm_catalogue::ColourCriterion parseCriterion(const std::string& text) {
  plm_catalogue::ColourCriterion criterion;
  std::string why;
  if (!plm_catalogue::parseColourCriterion(text, criterion, why)) throw CLI::ValidationError("--colour", why);
  return criterion;
}

int runSearch(const CommandContext& context, const SearchOptions& options) {
  std::vector<plm_catalogue::ColourCriterion> criteria;
  // Parsed before the catalogue is opened, so a mistyped criterion is reported first. Their order
  // is kept, as the first colour decides the ranking.
  for (const std::string& text : options.colours) criteria.push_back(parseCriterion(text));
  std::unique_ptr<CatalogueStore> store =
      plm_catalogue::openSqliteCatalogue(options.catalogue, plm_catalogue::CatalogueAccess::kReadOnly);
  plm_toolkit::Outcome<plm_catalogue::ColourSearch> found =
      plm_catalogue::searchCatalogue(*store, options.catalogue, std::move(criteria), options.top);
  // A search that cannot be carried out as asked counts as wrong usage, unlike a CatalogueError,
  // which the callback turns into an input failure.
  if (!found) {
    context.reportError(found.error());
    return kExitUsage;
  }
  // The criteria were moved into the search, so the local vector is refilled from the result
  // before it is used again. The shares of a match are in the order of these criteria: shares[k]
  // belongs to criteria[k].
  criteria = std::move(found.value().criteria);
  const std::vector<plm_catalogue::ColourMatch>& matches = found.value().matches;
  if (options.json) {
    nlohmann::ordered_json asked = nlohmann::ordered_json::array();
    for (const plm_catalogue::ColourCriterion& c : criteria)
      asked.push_back({{"name", c.name}, {"at_least", c.atLeast}});
    nlohmann::ordered_json results = nlohmann::ordered_json::array();
    for (const plm_catalogue::ColourMatch& match : matches) {
      nlohmann::ordered_json shares = nlohmann::ordered_json::object();
      for (size_t k = 0; k < criteria.size(); ++k) shares[criteria[k].name] = match.shares[k];
      results.push_back({{"shares", shares}, {"file", match.path}});
    }
    // Written even when nothing matched, with an empty results array, so a reader of the JSON gets
    // a whole document whatever the exit code.
    context.writeOut(jsonText(nlohmann::ordered_json{{"colours", asked}, {"results", results}}, kJsonIndent) + "\n");
  } else {
    std::string text;
    for (const plm_catalogue::ColourMatch& match : matches) {
      // Each share is followed by a tab and the path comes last: shares 52 and 12 print as 52,
      // tab, 12, tab, path.
      for (int share : match.shares) text += std::to_string(share) + kOutputSeparator;
      text += nameLine(match.path);
    }
    context.writeOut(text);
  }
  // As grep: a search that finds nothing says so by its exit code.
  return matches.empty() ? kExitNoMatch : kExitOk;
}

// ---- similar --db -----------------------------------------------------

// The ranking of a catalogue indexed before search descriptors were kept,
// until `index` reads its section pictures again: L1 distance of the
// library's signatures.
int similarBySignatures(const CommandContext& context, const CatalogueSimilarOptions& options,
                        const plm_catalogue::SignatureSearch& found) {
  // The two failures end the command before anything is written to the output; the reason comes
  // from the search.
  switch (found.failure) {
    case plm_catalogue::SignatureSearch::Failure::kUnreadableQuery:
      context.reportError("cannot read image '" + options.query + "': " + found.reason);
      return kExitInputFailed;
    case plm_catalogue::SignatureSearch::Failure::kNoSignatures:
      context.reportError("catalogue '" + options.catalogue + "' " + found.reason);
      return kExitInputFailed;
    case plm_catalogue::SignatureSearch::Failure::kNone:
      break;
  }
  // Damaged signatures do not stop the ranking: each is named, the remaining hits are still
  // printed, and the exit code at the end tells that the ranking is incomplete.
  for (const std::string& path : found.unusable)
    context.reportError("catalogue '" + options.catalogue + "': the stored signature of '" + path +
                        "' is damaged (a value not finite, or a length unlike the others'); it is left out");
  std::vector<RankedFile> ranking;
  ranking.reserve(found.hits.size());
  for (const plm_catalogue::SimilarHit& hit : found.hits) ranking.push_back({hit.path, hit.distance});
  context.writeOut(similarRankingText(options.query, ranking, options.json));
  return found.unusable.empty() ? kExitOk : kExitInputFailed;
}

}  // namespace

// Ranks the catalogue's images by likeness to the query and prints them. It catches CatalogueError
// itself, whereas index and search leave that to their callbacks, so a caller gets an exit code
// for catalogue errors too.
int runSimilarInCatalogue(const CommandContext& context, const CatalogueSimilarOptions& options) {
  try {
    std::unique_ptr<CatalogueStore> store =
        plm_catalogue::openSqliteCatalogue(options.catalogue, plm_catalogue::CatalogueAccess::kReadOnly);
    // The query is passed twice: as typed, and in the form the catalogue uses for paths, so that
    // an image already indexed can be recognised by its entry.
    const plm_catalogue::SimilarInCatalogue found = plm_catalogue::findSimilarInCatalogue(
        *store, options.query, plm_catalogue::catalogueForm(options.query), options.top, options.stage);
    // Tested first, because in this case the answer is in the signatures part of the result and
    // the checks on sections below do not apply.
    if (found.bySignatures) {
      context.reportNote("catalogue '" + options.catalogue +
                         "' was indexed by an older plmimage: ranked by signatures until 'plmimage index --db " +
                         options.catalogue + "' reads its section pictures again");
      return similarBySignatures(context, options, found.signatures);
    }
    if (!found.described) {
      context.reportError("cannot read image '" + options.query + "': not a section picture in the catalogue, and " +
                          found.why);
      return kExitInputFailed;
    }
    // A note only: the ranking goes on without the stale pictures and the exit code stays as it
    // would be. If no others are left, the next check ends the command, after this note has hinted
    // at the cause.
    if (found.sections.stale > 0)
      context.reportNote("catalogue '" + options.catalogue + "': " + std::to_string(found.sections.stale) +
                         " section pictures indexed by an older plmimage are left out until 'plmimage index' "
                         "reads them again");
    if (found.sections.searchable == 0) {
      context.reportError("catalogue '" + options.catalogue + "' holds no section pictures to compare with");
      return kExitInputFailed;
    }
    std::vector<RankedFile> ranking;
    ranking.reserve(found.sections.hits.size());
    // Both rankings are brought to the same RankedFile form, so their output has one layout.
    for (const plm_catalogue::SimilarHit& hit : found.sections.hits) ranking.push_back({hit.path, hit.distance});
    context.writeOut(similarRankingText(options.query, ranking, options.json));
    return kExitOk;
  } catch (const CatalogueError& error) {
    context.reportError(error.what());
    return kExitInputFailed;
  }
}

// Registers index and search. The options live in shared pointers that the callbacks capture by
// value, because parsing happens after this function has returned; the context is captured by
// reference and must outlive the parsing.
void addCatalogueCommands(CLI::App& app, CommandContext& context) {
  auto index = std::make_shared<IndexOptions>();
  CLI::App* indexCommand = app.add_subcommand(
      "index", "Add images and folders (recursively) to a catalogue, or bring it up to date with them");
  indexCommand->add_option("--db", index->catalogue, "The catalogue file (made when missing)")
      ->type_name("FILE")
      ->required();
  // Not marked as required, since the paths may come from a list of files instead; the callback
  // checks that at least one of the two was given.
  indexCommand->add_option("PATH", index->sources.arguments, "Images, or folders of them (their PNG and JPEG files)");
  addFilesFromOption(*indexCommand, index->sources);
  indexCommand->add_flag("--prune", index->prune, "Drop catalogue entries under PATH whose files are gone");
  indexCommand->add_flag("--json", index->json,
                         "Write what the run did as JSON: the counts, and the files that could not be indexed");
  addColourChoiceOptions(*indexCommand, index->colours);
  setExamples(*indexCommand,
              {
                  "plmimage index --db shop.db shots/ pictures/   every photo and section picture below",
                  "plmimage index --db shop.db --prune shots/     again: only what changed, gone files dropped",
                  "plmimage index --db shop.db --background border --table tables/shop.json shots/",
              });
  indexCommand->callback([index, &context] {
    if (index->sources.arguments.empty() && index->sources.filesFrom.empty()) throw CLI::RequiredError("PATH");
    checkColourChoice(index->colours);
    try {
      // The exit code travels through the context because a callback returns nothing. Command-line
      // errors are not caught here and go on to the parser's caller.
      context.setExitCode(runIndex(context, *index));
    } catch (const CatalogueError& error) {
      context.reportError(error.what());
      context.setExitCode(kExitInputFailed);
    }
  });

  auto search = std::make_shared<SearchOptions>();
  CLI::App* searchCommand = app.add_subcommand("search",
                                               "List the catalogue's images with at least the given share of each "
                                               "colour, the highest share of the first colour first");
  searchCommand->add_option("--db", search->catalogue, "The catalogue file")->type_name("FILE")->required();
  // Without extra arguments each --colour takes exactly one value, so several colours need the
  // option repeated: --colour blue:30 --colour white:10 gives two criteria, in that order.
  searchCommand
      ->add_option("--colour", search->colours, "A colour name of the catalogue's table and its least share in percent")
      ->type_name("NAME:PERCENT")
      ->required()
      ->allow_extra_args(false);
  CLI::Option* top = searchCommand->add_option("--top", search->top, "Print only the first K")->type_name("K");
  searchCommand->add_flag("--json", search->json, "Write the results as JSON");
  setExamples(*searchCommand, {
                                  "plmimage search --db shop.db --colour red:40   mainly red, the reddest first",
                                  "plmimage search --db shop.db --colour blue:30 --colour white:10 --top 20 --json",
                              });
  searchCommand->callback([search, top, &context] {
    // The count tells an explicit 0 from an absent option, as both leave the value at 0: "--top 0"
    // has count 1 and is refused, no --top has count 0 and passes.
    if (top->count() > 0 && search->top < 1) throw CLI::ValidationError("--top", "K must be at least 1");
    try {
      context.setExitCode(runSearch(context, *search));
    } catch (const CatalogueError& error) {
      context.reportError(error.what());
      context.setExitCode(kExitInputFailed);
    }
  });
}

}  // namespace plm_cli
