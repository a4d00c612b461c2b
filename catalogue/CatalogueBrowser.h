// One catalogue asked many questions at once (a server's threads): the
// store behind a lock, and what the colour and shape queries rank held in
// memory, read again when the catalogue's revision moves (another process
// indexed), so that every answer is of one revision and says which.
//
//   CatalogueBrowser browser(openSqliteCatalogue(path, CatalogueAccess::kReadOnly));
//   ColourBrowse found = browser.colours({{"red", 40}}, 0, 60);
//   SectionBrowse near = browser.similarToImage(key, 10);
#ifndef PLM_CATALOGUE_CATALOGUE_BROWSER_H
#define PLM_CATALOGUE_CATALOGUE_BROWSER_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "CatalogueRecords.h"
#include "CatalogueStore.h"
#include "ColourFacets.h"
#include "OutlineDescriptor.h"
#include "SearchDescriptor.h"
#include "SectionSearch.h"

namespace plm_catalogue {

struct ColourBrowse {
  std::uint64_t revision = 0;
  ColourPage page;
  std::vector<std::string> paths;  // of page.imageKeys
};

struct SectionBrowse {
  std::uint64_t revision = 0;
  bool found = false;  // false: no such image, or no section picture of the catalogue
  SectionSearch search;
};

class CatalogueBrowser {
 public:
  explicit CatalogueBrowser(std::unique_ptr<CatalogueStore> store);

  const std::string& location() const { return _location; }
  // The revision answers are of now, after reading the catalogue again if it moved.
  std::uint64_t revision();

  ColourBrowse colours(const std::vector<ColourCriterion>& criteria, std::size_t offset, std::size_t limit);
  // False when the catalogue holds no image of that key.
  [[nodiscard]] bool image(std::int64_t imageKey, ShownImage& image, std::uint64_t& revision);
  // The nearest section pictures to one of the catalogue's, itself left out.
  SectionBrowse similarToImage(std::int64_t imageKey, std::size_t top);
  // The nearest to a section described outside the catalogue (an upload);
  // an empty outline when it has none.
  SectionBrowse similarTo(const plm_shapesearch::SearchDescriptor& descriptor,
                          const plm_shapesearch::OutlineDescriptor& outline, std::size_t top);

 private:
  struct Snapshot {
    std::uint64_t revision = 0;
    ColourFacets colours;
    SectionIndex sections;
  };
  // Under _lock.
  std::shared_ptr<const Snapshot> current();
  SectionBrowse rank(const std::shared_ptr<const Snapshot>& snapshot, const SectionQuery& query, std::size_t top);

  std::mutex _lock;  // the store is one SQLite connection
  std::unique_ptr<CatalogueStore> _store;
  std::string _location;
  std::shared_ptr<const Snapshot> _snapshot;
};

}  // namespace plm_catalogue

#endif
