// `plmimage index`, `plmimage search` and `plmimage similar QUERY --db FILE`:
// images read once into a catalogue file, then found by colour and by shape
// from the catalogue alone.
#include "CatalogueCommands.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "CatalogueError.h"
#include "CatalogueStore.h"
#include "ColourChoice.h"
#include "ColourCriteria.h"
#include "ColourCriterionText.h"
#include "CommandHelp.h"
#include "ImageAnalysis.h"
#include "InputFiles.h"
#include "JsonOutput.h"
#include "NameText.h"
#include "PLMImageIndexing.h"
#include "PLMImageProfile.h"
#include "ParallelMap.h"
#include "SectionSearch.h"
#include "ShapeNeighbours.h"
#include "SignatureMatrix.h"
#include "SignatureNumbers.h"
#include "SignatureSearch.h"
#include "SimilarOutput.h"
#include "SimilarRanking.h"
#include "SqliteCatalogueStore.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxUnicodeString.h"

namespace plm_cli {

namespace {

using plm_catalogue::CatalogueError;
using plm_catalogue::CatalogueStore;

// A batch is committed after this many images or this long, whichever comes
// first: a killed run loses at most that much work, and the commits cost
// little beside the decoding.
constexpr size_t kBatchImages = 256;
constexpr auto kBatchTime = std::chrono::seconds(1);
constexpr int kJsonIndent = 2;
constexpr const char* kOutputSeparator = "\t";

// ---- the files --------------------------------------------------------

// Paths as the catalogue keeps them: absolute and lexically normal, with
// symbolic links left as the user named them.
std::string catalogueForm(const std::string& path) {
  std::error_code error;
  std::filesystem::path absolute = std::filesystem::absolute(path, error);
  if (error) absolute = path;
  std::string normal = absolute.lexically_normal().string();
  while (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  return normal;
}

bool stampOf(const std::string& path, plm_catalogue::FileStamp& stamp) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  stamp.path = path;
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

struct Walk {
  std::vector<std::string> files;    // catalogue form, sorted, each once
  std::vector<std::string> folders;  // the folders named, for --prune
  std::vector<std::string> missing;  // paths named that are not there
};

// The image files under the inputs, walked as every command walks them
// (InputFiles.h). The catalogue file itself is never one of them.
Walk walkInputs(const InputSources& sources, const std::string& catalogue, bool prune, const CommandContext& context,
                bool& failed) {
  for (const std::string& argument : sources.arguments)
    if (argument == kStandardInput)
      throw CLI::ValidationError("'-' (standard input)", "the catalogue keeps images by the path of their file");
  const InputList inputs = expandInputs(sources, InputKind::kImage);
  Walk walk;
  for (const std::string& argument : sources.arguments) {
    std::error_code error;
    if (std::filesystem::is_directory(argument, error)) walk.folders.push_back(catalogueForm(argument));
  }
  const std::string self = catalogueForm(catalogue);
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string path = catalogueForm(inputs.path(i));
    std::error_code error;
    const bool folder = std::filesystem::is_directory(path, error);
    if (inputs.problem(i)) {
      // A folder left empty is no fault when its entries are to be pruned.
      if (prune && folder) continue;
      context.reportError(failedInputMessage(inputs, i, [](const std::string& input, const std::string& reason) {
        return "cannot index '" + input + "': " + reason;
      }));
      failed = true;
    } else if (!std::filesystem::exists(path, error)) {
      walk.missing.push_back(path);
    } else if (path != self) {
      walk.files.push_back(path);
    }
  }
  std::sort(walk.files.begin(), walk.files.end());
  walk.files.erase(std::unique(walk.files.begin(), walk.files.end()), walk.files.end());
  return walk;
}

bool isUnder(const std::string& path, const std::string& folder) {
  return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
         (folder == "/" || path[folder.size()] == '/');
}

// ---- index ------------------------------------------------------------

struct IndexOptions {
  std::string catalogue;
  InputSources sources;
  bool prune = false;
  plm_toolkit::ColourOptions colours;
  bool json = false;
};

struct Settings {
  std::int64_t colourKey = 0;
  std::int64_t signatureKey = 0;
};

// What one changed file needs: a new record, or only a new stamp when the
// content is the same.
struct IndexOutcome {
  bool restampOnly = false;
  plm_catalogue::FileStamp stamp;
  plm_catalogue::ImageRecord record;
  friend bool ranOutOfMemory(const IndexOutcome& outcome) { return isOutOfMemoryReason(outcome.record.error); }
};

struct Pending {
  plm_catalogue::FileStamp stamp;
  const plm_catalogue::StoredFile* stored = nullptr;  // null for a new file
  // Recorded as unreadable with this stamp: not read, but named again in
  // its place from the record.
  bool knownUnreadable = false;
};

class IndexWorker {
 public:
  IndexWorker(const std::vector<Pending>& pending, Settings settings, const plm_toolkit::ColourAnalyser& colours)
      : _pending(&pending), _settings(settings), _analyser(colours) {}
  IndexOutcome operator()(size_t index) {
    const Pending& item = (*_pending)[index];
    IndexOutcome outcome;
    outcome.stamp = item.stamp;
    if (item.knownUnreadable) return outcome;
    // The file is read once: hashed as it is read, and decoded unless the
    // hash is the one stored with the same settings.
    const std::string unchangedIf =
        item.stored && sameSettings(*item.stored) ? item.stored->contentHash : std::string();
    plm_catalogue::FileAnalysis analysis =
        _analyser.analyseFile(item.stamp, _settings.colourKey, _settings.signatureKey, unchangedIf);
    outcome.restampOnly = analysis.sameContent;
    if (!outcome.restampOnly) outcome.record = std::move(analysis.record);
    return outcome;
  }
  bool sameSettings(const plm_catalogue::StoredFile& stored) const {
    return stored.colourSettingsKey == _settings.colourKey && stored.signatureParametersKey == _settings.signatureKey;
  }

 private:
  const std::vector<Pending>* _pending;
  Settings _settings;
  plm_catalogue::ImageAnalyser _analyser;
};

// Commits every kBatchImages writes or kBatchTime, and at the end.
class BatchedWriter {
 public:
  explicit BatchedWriter(CatalogueStore& store) : _store(store) {}
  template <typename Write>
  void write(Write&& writeOne) {
    if (_inBatch == 0) {
      _store.beginBatch();
      _started = std::chrono::steady_clock::now();
    }
    writeOne(_store);
    if (++_inBatch >= kBatchImages || std::chrono::steady_clock::now() - _started >= kBatchTime) finish();
  }
  void finish() {
    if (_inBatch == 0) return;
    _store.commitBatch();
    _inBatch = 0;
  }

 private:
  CatalogueStore& _store;
  size_t _inBatch = 0;
  std::chrono::steady_clock::time_point _started;
};

std::string countText(size_t count, const char* one, const char* many) {
  return std::to_string(count) + " " + (count == 1 ? one : many);
}

int runIndex(const CommandContext& context, const IndexOptions& options) {
  const plm_toolkit::Outcome<plm_toolkit::ColourAnalyser> chosen = plm_toolkit::colourAnalyserFor(options.colours);
  if (!chosen) {
    context.reportError(chosen.error());
    return kExitUsage;
  }
  const plm_toolkit::ColourAnalyser& colours = chosen.value();
  std::unique_ptr<CatalogueStore> store =
      plm_catalogue::openSqliteCatalogue(options.catalogue, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
  Settings settings;
  settings.colourKey = store->colourSettingsKey(plm_catalogue::colourSettingsOf(colours));
  settings.signatureKey = store->signatureParametersKey(plm_catalogue::signatureParametersInForce());
  bool failed = false;
  const Walk walk = walkInputs(options.sources, options.catalogue, options.prune, context, failed);
  // The files that could not be indexed, for --json; each is named on stderr too.
  nlohmann::ordered_json failures = nlohmann::ordered_json::array();
  auto fail = [&](const std::string& path, const std::string& message, const std::string& why) {
    context.reportError(message);
    failures.push_back({{"file", path}, {"error", why}});
    failed = true;
  };
  for (const std::string& path : walk.missing) {
    if (options.prune) continue;  // gone: --prune drops what the catalogue held there
    fail(path, "cannot index '" + path + "': no such file or folder", "no such file or folder");
  }

  const std::vector<plm_catalogue::StoredFile> storedFiles = store->storedFiles();
  std::unordered_map<std::string, const plm_catalogue::StoredFile*> stored;
  stored.reserve(storedFiles.size());
  for (const plm_catalogue::StoredFile& file : storedFiles) stored.emplace(file.file.path, &file);

  // Unchanged by size and time, with the same settings: not even opened; one
  // recorded as unreadable is named again, in its place, from the record.
  std::vector<Pending> pending;
  size_t unchanged = 0;
  for (const std::string& path : walk.files) {
    Pending item;
    if (!stampOf(path, item.stamp)) {
      fail(path, "cannot index '" + path + "': it went away", "it went away");
      continue;
    }
    const auto found = stored.find(path);
    if (found != stored.end()) {
      item.stored = found->second;
      const plm_catalogue::StoredFile& known = *found->second;
      // A file whose bytes could not be read at all has no hash: it is tried
      // again, since what stopped it (its permissions, the memory at hand)
      // may have changed without its time.
      const bool hashed = !known.contentHash.empty();
      if (known.file.size == item.stamp.size && known.file.modifiedNs == item.stamp.modifiedNs &&
          known.colourSettingsKey == settings.colourKey && known.signatureParametersKey == settings.signatureKey &&
          (known.error.empty() || hashed)) {
        if (known.error.empty()) {
          ++unchanged;
          continue;
        }
        item.knownUnreadable = true;
      }
    }
    pending.push_back(item);
  }

  size_t read = 0;
  size_t unreadable = 0;
  auto reportUnreadable = [&](const std::string& path, const std::string& why) {
    fail(path, "cannot read image '" + path + "': " + why, why);
    ++unreadable;
  };
  BatchedWriter writer(*store);
  MapPlan plan;
  plan.weight = [&](size_t index) {
    return pending[index].knownUnreadable ? 0 : static_cast<std::uint64_t>(pending[index].stamp.size);
  };
  parallelMap(
      context, pending.size(), plan, [&] { return IndexWorker(pending, settings, colours); },
      [&](size_t index, const std::string& reason) {
        IndexOutcome outcome;
        outcome.record.file = pending[index].stamp;
        outcome.record.colourSettingsKey = settings.colourKey;
        outcome.record.signatureParametersKey = settings.signatureKey;
        outcome.record.error = reason;
        return outcome;
      },
      [&](size_t index, IndexOutcome&& outcome) {
        const Pending& item = pending[index];
        if (outcome.restampOnly || item.knownUnreadable) {
          if (outcome.restampOnly) writer.write([&](CatalogueStore& s) { s.restamp(outcome.stamp); });
          if (item.stored->error.empty()) {
            ++unchanged;
            return;
          }
          // The content that could not be read before: unreadable still.
          reportUnreadable(item.stamp.path, item.stored->error);
          return;
        }
        if (!outcome.record.error.empty()) {
          reportUnreadable(outcome.record.file.path, outcome.record.error);
          // What a moment stopped (no memory, no descriptor left) does not
          // replace what an earlier run read from the file.
          if (item.stored && item.stored->error.empty() && plm_catalogue::isMomentaryFailure(outcome.record.error))
            return;
        } else {
          ++read;
        }
        writer.write([&](CatalogueStore& s) { s.putImage(outcome.record); });
      });
  writer.finish();

  size_t removed = 0;
  if (options.prune) {
    const std::unordered_set<std::string> present(walk.files.begin(), walk.files.end());
    std::vector<std::string> roots = walk.folders;
    roots.insert(roots.end(), walk.missing.begin(), walk.missing.end());
    for (const plm_catalogue::StoredFile& file : storedFiles) {
      const std::string& path = file.file.path;
      if (present.count(path)) continue;
      const bool covered = std::any_of(roots.begin(), roots.end(),
                                       [&](const std::string& root) { return path == root || isUnder(path, root); });
      if (!covered) continue;
      // Only a file known to be gone is forgotten: one the walk could not
      // see (its folder unreadable or not to be entered) is kept, and named.
      struct stat info;
      if (lstat(path.c_str(), &info) == 0) {
        context.reportError("'" + path + "' is kept in the catalogue: it is there, but its folder could not be read");
        failed = true;
        continue;
      }
      if (errno != ENOENT && errno != ENOTDIR) {
        context.reportError("'" + path +
                            "' is kept in the catalogue: cannot tell whether it is there: " + std::strerror(errno));
        failed = true;
        continue;
      }
      writer.write([&](CatalogueStore& s) { s.removeImage(path); });
      ++removed;
    }
    writer.finish();
  }

  // After every write: the lists are made for the descriptors as they are
  // now, in one transaction of their own.
  plm_catalogue::refreshShapeNeighbours(*store);

  // The shape store of `similar --db` brought up to date now (a few seconds
  // a million section pictures) rather than by the first query after this
  // run; a no-op when nothing it holds changed. A store that cannot be made
  // here is made by that query instead.
  try {
    plm_catalogue::catalogueShapeStore(*store);
  } catch (const plm_catalogue::CatalogueError&) {
  }
  const size_t files = store->imageCount();
  if (options.json) {
    // The fields of Python's IndexSummary.
    const nlohmann::ordered_json summary = {{"catalogue", options.catalogue},
                                            {"read", read},
                                            {"unchanged", unchanged},
                                            {"unreadable", unreadable},
                                            {"removed", removed},
                                            {"files", files},
                                            {"failures", failures}};
    context.writeOut(jsonText(summary, kJsonIndent) + "\n");
  } else {
    context.writeOut(displayName(options.catalogue) + ": " + countText(read, "image read", "images read") + ", " +
                     std::to_string(unchanged) + " unchanged, " + std::to_string(unreadable) + " unreadable, " +
                     std::to_string(removed) + " removed; " + countText(files, "file", "files") +
                     " in the catalogue\n");
  }
  return failed ? kExitInputFailed : kExitOk;
}

// ---- search -----------------------------------------------------------

struct SearchOptions {
  std::string catalogue;
  std::vector<std::string> colours;
  size_t top = 0;
  bool json = false;
};

plm_catalogue::ColourCriterion parseCriterion(const std::string& text) {
  plm_catalogue::ColourCriterion criterion;
  std::string why;
  if (!plm_catalogue::parseColourCriterion(text, criterion, why)) throw CLI::ValidationError("--colour", why);
  return criterion;
}

int runSearch(const CommandContext& context, const SearchOptions& options) {
  std::vector<plm_catalogue::ColourCriterion> criteria;
  for (const std::string& text : options.colours) criteria.push_back(parseCriterion(text));
  std::unique_ptr<CatalogueStore> store =
      plm_catalogue::openSqliteCatalogue(options.catalogue, plm_catalogue::CatalogueAccess::kReadOnly);
  std::string unknown;
  if (!plm_catalogue::resolveColourNames(store->colourNames(), options.catalogue, criteria, unknown)) {
    context.reportError(unknown);
    return kExitUsage;
  }
  const std::vector<plm_catalogue::ColourMatch> matches = store->searchColours(criteria, options.top);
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
    context.writeOut(jsonText(nlohmann::ordered_json{{"colours", asked}, {"results", results}}, kJsonIndent) + "\n");
  } else {
    std::string text;
    for (const plm_catalogue::ColourMatch& match : matches) {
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
int similarBySignatures(const CommandContext& context, const CatalogueSimilarOptions& options, CatalogueStore* store) {
  const plm_catalogue::SignatureSearch found =
      plm_catalogue::findSimilarBySignatures(*store, options.query, catalogueForm(options.query), options.top);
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

int runSimilarInCatalogue(const CommandContext& context, const CatalogueSimilarOptions& options) {
  try {
    std::unique_ptr<CatalogueStore> store =
        plm_catalogue::openSqliteCatalogue(options.catalogue, plm_catalogue::CatalogueAccess::kReadOnly);
    // A query the catalogue holds keeps its stored descriptor and is left
    // out of its own ranking, as the folder form leaves it out.
    plm_catalogue::SectionQuery query;
    std::string why;
    const bool described = plm_catalogue::sectionQuery(*store, options.query, catalogueForm(options.query), query, why);
    // Run without a query too: what the catalogue holds decides the message.
    const plm_catalogue::SectionSearch found =
        plm_catalogue::findSimilarSections(*store, query, options.top, options.stage);
    if (found.searchable == 0 && found.stale > 0) {
      context.reportNote("catalogue '" + options.catalogue +
                         "' was indexed by an older plmimage: ranked by signatures until 'plmimage index --db " +
                         options.catalogue + "' reads its section pictures again");
      return similarBySignatures(context, options, store.get());
    }
    if (!described) {
      context.reportError("cannot read image '" + options.query + "': not a section picture in the catalogue, and " +
                          why);
      return kExitInputFailed;
    }
    if (found.stale > 0)
      context.reportNote("catalogue '" + options.catalogue + "': " + std::to_string(found.stale) +
                         " section pictures indexed by an older plmimage are left out until 'plmimage index' "
                         "reads them again");
    if (found.searchable == 0) {
      context.reportError("catalogue '" + options.catalogue + "' holds no section pictures to compare with");
      return kExitInputFailed;
    }
    std::vector<RankedFile> ranking;
    ranking.reserve(found.hits.size());
    for (const plm_catalogue::SimilarHit& hit : found.hits) ranking.push_back({hit.path, hit.distance});
    context.writeOut(similarRankingText(options.query, ranking, options.json));
    return kExitOk;
  } catch (const CatalogueError& error) {
    context.reportError(error.what());
    return kExitInputFailed;
  }
}

void addCatalogueCommands(CLI::App& app, CommandContext& context) {
  auto index = std::make_shared<IndexOptions>();
  CLI::App* indexCommand = app.add_subcommand(
      "index", "Add images and folders (recursively) to a catalogue, or bring it up to date with them");
  indexCommand->add_option("--db", index->catalogue, "The catalogue file (made when missing)")
      ->type_name("FILE")
      ->required();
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
