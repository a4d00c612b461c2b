// One indexing run: the files walked (CatalogueWalk.h) compared with what
// the catalogue holds, the files to read as work items, their rows written
// as they come back (in any order), and at the end the entries of files
// known to be gone dropped (with prune) and the neighbour lists and the
// shape store brought up to date.
//
//   IndexPlan plan(*store, walkCatalogueInputs(paths, "shop.db"), prune, colours, reportFailure);
//   for (const IndexWork& work : plan.work()) ...   // read anywhere: readIndexRow (IndexRow.h)
//   plan.take(std::move(row));                       // each row, as it comes
//   const IndexSummary summary = plan.finish();
//
// The plan runs no threads: whoever runs it reads the work items where it
// likes. Rows are written a batch at a time, each batch one transaction of
// at most kBatchRows rows or about a second's, so a run that stops half way
// keeps what it wrote and the next run goes on from there. A batch is
// written whole within one call (take or finish), so plans of one store
// may take turns between calls; a call that throws leaves its batch open,
// to be dropped with the store.
//
// A file unchanged by size and time with the same settings is not read; one
// recorded as unreadable with them is named again from its record (a work
// item marked recordedUnreadable, in its place), unless its bytes could not
// be read at all (no hash): what stopped it may have changed without its
// time. A failure of the moment (isMomentaryFailure) does not replace what
// an earlier run read from the file. With prune, an entry under a folder or
// path named is forgotten only when the system says it is not there
// (ENOENT, ENOTDIR); one the walk could not see is kept, and named.
//
// Faults of the catalogue throw CatalogueError; a row read with other
// signature settings than the plan's throws std::invalid_argument.
#ifndef PLM_CATALOGUE_INDEX_PLAN_H
#define PLM_CATALOGUE_INDEX_PLAN_H

#include <chrono>
#include <cstddef>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "CatalogueStore.h"
#include "CatalogueWalk.h"
#include "ColourAnalyser.h"
#include "IndexRow.h"

namespace plm_catalogue {

struct IndexFailure {
  enum class Kind {
    kWalk,        // a folder that could not be read or holds no image (`why`), a list not read
    kMissing,     // a path named that is not there
    kWentAway,    // walked, then gone before it was looked at
    kUnreadable,  // the file's error (`why`), read now or as recorded
    kKept,        // not seen, but not known to be gone: kept in the catalogue (`why`)
  };
  Kind kind = Kind::kWalk;
  std::string path;  // catalogue form; a walk's problem as named or walked
  std::string why;
  bool wholeMessage = false;  // kWalk: `why` is the whole message
};

struct IndexSummary {
  std::size_t read = 0;
  std::size_t unchanged = 0;
  std::size_t unreadable = 0;
  std::size_t removed = 0;
  std::size_t files = 0;               // in the catalogue afterwards
  std::vector<IndexFailure> failures;  // in the order met
};

class IndexPlan {
 public:
  static constexpr std::size_t kBatchRows = 256;
  static constexpr std::chrono::milliseconds kBatchTime{1000};

  // Told of each failure as it is met (a command names it at once).
  using FailureSink = std::function<void(const IndexFailure&)>;

  IndexPlan(CatalogueStore& store, CatalogueWalk walk, bool prune, const plm_toolkit::ColourAnalyser& colours,
            FailureSink onFailure = FailureSink());
  IndexPlan(const IndexPlan&) = delete;
  IndexPlan& operator=(const IndexPlan&) = delete;

  // The files to read, by path.
  const std::vector<IndexWork>& work() const { return _work; }
  const SignatureParameters& parameters() const { return _parameters; }

  void take(IndexRow row);
  // Writes the rows taken so far now, not when their batch is full: a run
  // that stops early (interrupted, a row refused) keeps what it read.
  void flush() { commit(); }
  // Writes what is left, prunes, refreshes; the summary of the run.
  [[nodiscard]] IndexSummary finish();

 private:
  void fail(IndexFailure::Kind kind, const std::string& path, const std::string& why, bool wholeMessage = false);
  // Kept for the batch; written once it is full or old enough.
  void keep(IndexRow row);
  void keepRemoval(const std::string& path);
  void batchGrew();
  void commit();
  void prune();

  CatalogueStore& _store;
  CatalogueWalk _walk;
  bool _prune;
  FailureSink _onFailure;
  SignatureParameters _parameters;
  std::vector<StoredFile> _storedFiles;
  std::unordered_map<std::string, const StoredFile*> _stored;
  std::vector<IndexWork> _work;
  IndexSummary _summary;
  std::vector<IndexRow> _batchRows;
  std::vector<std::string> _batchRemovals;
  std::chrono::steady_clock::time_point _batchStarted;
};

}  // namespace plm_catalogue

#endif
