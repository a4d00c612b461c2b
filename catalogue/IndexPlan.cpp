#include "IndexPlan.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <unordered_set>
#include <utility>

#include "CatalogueError.h"
#include "CataloguePaths.h"
#include "ImageAnalysis.h"
#include "ImageColours.h"
#include "ShapeNeighbours.h"
#include "ShapeStore.h"
#include "SignatureNumbers.h"

namespace plm_catalogue {

namespace {

bool stampOf(const std::string& path, FileStamp& stamp) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return false;
  stamp.path = path;
  stamp.size = static_cast<std::int64_t>(info.st_size);
  stamp.modifiedNs = static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
  return true;
}

// The shortest text that reads back as the same number, with a ".0" when it
// would read as a whole number: how Python writes a float.
std::string floatText(double value) {
  char text[32];
  for (int digits = 1; digits <= 17; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, value);
    if (std::strtod(text, nullptr) == value) break;
  }
  std::string result = text;
  if (std::isfinite(value) && result.find_first_of(".en") == std::string::npos) result += ".0";
  return result;
}

std::string parametersText(const SignatureParameters& parameters) {
  return "(" + std::to_string(parameters.radialOrder) + ", " + std::to_string(parameters.angularOrder) + ", " +
         floatText(parameters.orderExponent) + ")";
}

}  // namespace

IndexPlan::IndexPlan(CatalogueStore& store, CatalogueWalk walk, bool prune, const plm_toolkit::ColourAnalyser& colours,
                     FailureSink onFailure)
    : _store(store),
      _walk(std::move(walk)),
      _prune(prune),
      _onFailure(std::move(onFailure)),
      _parameters(signatureParametersInForce()) {
  const std::int64_t colourKey = _store.colourSettingsKey(colourSettingsOf(colours));
  const std::int64_t signatureKey = _store.signatureParametersKey(_parameters);
  for (const WalkProblem& problem : _walk.problems) {
    // A folder left empty is no fault when its entries are to be pruned.
    if (_prune && problem.folder) continue;
    fail(IndexFailure::Kind::kWalk, problem.path, problem.why, problem.wholeMessage);
  }
  // Gone: prune drops what the catalogue held there.
  if (!_prune)
    for (const std::string& path : _walk.missing) fail(IndexFailure::Kind::kMissing, path, "no such file or folder");

  _storedFiles = _store.storedFiles();
  _stored.reserve(_storedFiles.size());
  for (const StoredFile& file : _storedFiles) _stored.emplace(file.file.path, &file);

  for (const std::string& path : _walk.files) {
    IndexWork item;
    item.colourSettingsKey = colourKey;
    item.signatureParametersKey = signatureKey;
    if (!stampOf(path, item.stamp)) {
      fail(IndexFailure::Kind::kWentAway, path, "it went away");
      continue;
    }
    const auto found = _stored.find(path);
    if (found != _stored.end()) {
      const StoredFile& known = *found->second;
      const bool sameSettings = known.colourSettingsKey == colourKey && known.signatureParametersKey == signatureKey;
      if (sameSettings) item.storedHash = known.contentHash;
      // A file whose bytes could not be read at all has no hash: it is tried
      // again, since what stopped it (its permissions, the memory at hand)
      // may have changed without its time.
      const bool hashed = !known.contentHash.empty();
      if (sameSettings && known.file.size == item.stamp.size && known.file.modifiedNs == item.stamp.modifiedNs &&
          (known.error.empty() || hashed)) {
        if (known.error.empty()) {
          ++_summary.unchanged;
          continue;
        }
        item.recordedUnreadable = true;
      }
    }
    _work.push_back(std::move(item));
  }
}

void IndexPlan::take(IndexRow row) {
  if (row.parameters != _parameters)
    throw std::invalid_argument("'" + row.path() + "' was read with Signature2D* settings " +
                                parametersText(row.parameters) + ", not this process's " + parametersText(_parameters) +
                                ": give every worker the same environment");
  const auto found = _stored.find(row.path());
  const StoredFile* stored = found == _stored.end() ? nullptr : found->second;
  switch (row.kind) {
    case IndexRow::Kind::kRestamp:
    case IndexRow::Kind::kRecorded:
      // The content that could not be read before: unreadable still.
      if (stored && !stored->error.empty()) {
        ++_summary.unreadable;
        fail(IndexFailure::Kind::kUnreadable, row.path(), stored->error);
      } else {
        ++_summary.unchanged;
      }
      if (row.kind == IndexRow::Kind::kRestamp) keep(std::move(row));
      return;
    case IndexRow::Kind::kRecord:
      break;
  }
  if (!row.error().empty()) {
    ++_summary.unreadable;
    fail(IndexFailure::Kind::kUnreadable, row.path(), row.error());
    // What a moment stopped (no memory, no descriptor left) does not
    // replace what an earlier run read from the file.
    if (stored && stored->error.empty() && isMomentaryFailure(row.error())) return;
  } else {
    ++_summary.read;
  }
  keep(std::move(row));
}

IndexSummary IndexPlan::finish() {
  commit();
  if (_prune) {
    prune();
    commit();
  }
  // After every write: the lists are made for the descriptors as they are
  // now, in one transaction of their own.
  refreshShapeNeighbours(_store);
  // The shape store of `similar --db` brought up to date now (a few seconds
  // a million section pictures) rather than by the first query after this
  // run; a no-op when nothing it holds changed. A store that cannot be made
  // here is made by that query instead.
  try {
    catalogueShapeStore(_store);
  } catch (const CatalogueError&) {
  }
  _summary.files = _store.imageCount();
  return _summary;
}

void IndexPlan::prune() {
  const std::unordered_set<std::string> present(_walk.files.begin(), _walk.files.end());
  std::vector<std::string> roots = _walk.folders;
  roots.insert(roots.end(), _walk.missing.begin(), _walk.missing.end());
  for (const StoredFile& file : _storedFiles) {
    const std::string& path = file.file.path;
    if (present.count(path)) continue;
    const bool covered = std::any_of(roots.begin(), roots.end(),
                                     [&](const std::string& root) { return path == root || isUnder(path, root); });
    if (!covered) continue;
    // Only a file known to be gone is forgotten: one the walk could not
    // see (its folder unreadable or not to be entered) is kept, and named.
    struct stat info;
    if (lstat(path.c_str(), &info) == 0) {
      fail(IndexFailure::Kind::kKept, path, "it is there, but its folder could not be read");
      continue;
    }
    if (errno != ENOENT && errno != ENOTDIR) {
      fail(IndexFailure::Kind::kKept, path, std::string("cannot tell whether it is there: ") + std::strerror(errno));
      continue;
    }
    keepRemoval(path);
    ++_summary.removed;
  }
}

void IndexPlan::fail(IndexFailure::Kind kind, const std::string& path, const std::string& why, bool wholeMessage) {
  _summary.failures.push_back({kind, path, why, wholeMessage});
  if (_onFailure) _onFailure(_summary.failures.back());
}

void IndexPlan::keep(IndexRow row) {
  _batchRows.push_back(std::move(row));
  batchGrew();
}

void IndexPlan::keepRemoval(const std::string& path) {
  _batchRemovals.push_back(path);
  batchGrew();
}

void IndexPlan::batchGrew() {
  const auto now = std::chrono::steady_clock::now();
  const std::size_t size = _batchRows.size() + _batchRemovals.size();
  if (size == 1) _batchStarted = now;
  if (size >= kBatchRows || now - _batchStarted >= kBatchTime) commit();
}

void IndexPlan::commit() {
  if (_batchRows.empty() && _batchRemovals.empty()) return;
  _store.beginBatch();
  for (const IndexRow& row : _batchRows) {
    if (row.kind == IndexRow::Kind::kRestamp)
      _store.restamp(row.stamp);
    else
      _store.putImage(row.record);
  }
  for (const std::string& path : _batchRemovals) _store.removeImage(path);
  _store.commitBatch();
  _batchRows.clear();
  _batchRemovals.clear();
}

}  // namespace plm_catalogue
