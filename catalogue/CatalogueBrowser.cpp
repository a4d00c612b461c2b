#include "CatalogueBrowser.h"

#include <algorithm>
#include <utility>

#include "OutlineBlob.h"

namespace plm_catalogue {

namespace {

// Rankings run again when the catalogue changed under them, this many times
// at most (an index run commits a batch a second at most).
constexpr int kAttempts = 3;

}  // namespace

CatalogueBrowser::CatalogueBrowser(std::unique_ptr<CatalogueStore> store)
    : _store(std::move(store)), _location(_store->location()) {}

std::shared_ptr<const CatalogueBrowser::Snapshot> CatalogueBrowser::current() {
  const std::uint64_t revision = _store->revision();
  if (!_snapshot || _snapshot->revision != revision) {
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->colours = readColourFacets(*_store);
    snapshot->sections = readSectionIndex(*_store);
    // Reading took time: a commit in between makes the next call read again.
    snapshot->revision = revision;
    _snapshot = std::move(snapshot);
  }
  return _snapshot;
}

std::uint64_t CatalogueBrowser::revision() {
  std::lock_guard<std::mutex> hold(_lock);
  return current()->revision;
}

ColourBrowse CatalogueBrowser::colours(const std::vector<ColourCriterion>& criteria, std::size_t offset,
                                       std::size_t limit) {
  ColourBrowse browse;
  // The ranking needs no lock (the snapshot is immutable), the paths do; a
  // commit in between that removed one of the page's images ranks again.
  for (int attempt = 0; attempt < kAttempts; ++attempt) {
    std::shared_ptr<const Snapshot> snapshot;
    {
      std::lock_guard<std::mutex> hold(_lock);
      snapshot = current();
    }
    browse.revision = snapshot->revision;
    browse.page = snapshot->colours.query(criteria, offset, limit);
    std::lock_guard<std::mutex> hold(_lock);
    browse.paths = _store->pathsOf(browse.page.imageKeys);
    if (std::none_of(browse.paths.begin(), browse.paths.end(), [](const std::string& path) { return path.empty(); }))
      break;
  }
  return browse;
}

bool CatalogueBrowser::image(std::int64_t imageKey, ShownImage& image, std::uint64_t& revision) {
  std::lock_guard<std::mutex> hold(_lock);
  revision = current()->revision;
  return _store->shownImage(imageKey, image);
}

SectionBrowse CatalogueBrowser::rank(const std::shared_ptr<const Snapshot>& snapshot, const SectionQuery& query,
                                     std::size_t top) {
  SectionBrowse browse;
  browse.revision = snapshot->revision;
  browse.found = true;
  // As `similar --db` ranks, context stage and all: the stage reads the
  // candidates' outlines and neighbour lists from the store, so it ranks
  // under the lock.
  std::lock_guard<std::mutex> hold(_lock);
  browse.search = rankSections(*_store, snapshot->sections, query, top, SimilarStage::kContext);
  namePaths(*_store, browse.search.hits);
  return browse;
}

SectionBrowse CatalogueBrowser::similarToImage(std::int64_t imageKey, std::size_t top) {
  std::shared_ptr<const Snapshot> snapshot;
  SectionQuery query;
  bool described = false;
  {
    std::lock_guard<std::mutex> hold(_lock);
    snapshot = current();
    const std::vector<std::string> paths = _store->pathsOf({imageKey});
    described = !paths[0].empty() && _store->storedSearchDescriptor(paths[0], query.imageKey, query.descriptor);
    if (described) {
      const std::string blob = _store->outlineBlobs({query.imageKey}).front();
      plm_shapesearch::outlineFromBlob(blob.data(), blob.size(), query.outline);
    }
  }
  if (!described) {
    SectionBrowse browse;
    browse.revision = snapshot->revision;
    return browse;
  }
  return rank(snapshot, query, top);
}

SectionBrowse CatalogueBrowser::similarTo(const plm_shapesearch::SearchDescriptor& descriptor,
                                          const plm_shapesearch::OutlineDescriptor& outline, std::size_t top) {
  std::shared_ptr<const Snapshot> snapshot;
  {
    std::lock_guard<std::mutex> hold(_lock);
    snapshot = current();
  }
  SectionQuery query;
  query.descriptor = descriptor;
  query.outline = outline;
  return rank(snapshot, query, top);
}

}  // namespace plm_catalogue
