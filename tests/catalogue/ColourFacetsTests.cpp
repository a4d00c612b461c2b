// The colour queries a server holds in memory against the catalogue's own
// SQL (what `search` lists), on a catalogue of random main colours, and the
// read-only opening a server uses.
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CatalogueError.h"
#include "ColourFacets.h"
#include "SqliteCatalogueStore.h"
#include "TestSupport.h"

namespace {

using plm_catalogue::CatalogueAccess;
using plm_catalogue::ColourCriterion;
using plm_catalogue::openSqliteCatalogue;

// Checks the colour queries answered from memory against those answered by the store on the same
// catalogue. A fixed random catalogue is written through one store, then opened again read-only,
// and ColourFacets is read from that second store. Query results come back as image keys, which
// the store turns into paths to be compared with searchColours. The second test holds the
// read-only opening to its refusals.
const std::vector<std::string> kNames = {"red", "green", "blue", "white"};

// 150 images with up to three main colours each, shares drawn from a few
// values so that equal shares (ordered by path) are common; "unknown"
// without a share, and unreadable files, mixed in.
void fillCatalogue(plm_catalogue::CatalogueStore& store) {
  // The fixed seed gives the same catalogue on each run, so a failing query can be run again.
  std::mt19937 random(7);
  const std::int64_t settings = store.colourSettingsKey({"first", "{}", kNames});
  const std::int64_t parameters = store.signatureParametersKey({});
  store.beginBatch();
  for (int i = 0; i < 150; ++i) {
    plm_catalogue::ImageRecord record;
    // The random prefix makes the order of paths differ from the order of insertion; the trailing
    // i keeps paths apart where a prefix repeats.
    record.file = {"/shop/" + std::to_string(random() % 1000) + "-" + std::to_string(i) + ".png", 10, 1};
    record.contentHash = "xxh64:1";
    record.colourSettingsKey = settings;
    record.signatureParametersKey = parameters;
    // Nine images (5, 22, 39 and so on to 141) carry an error. They are still given colours below.
    if (i % 17 == 5) record.error = "not a PNG or JPEG file";
    const int colours = static_cast<int>(random() % 4);
    for (int c = 0; c < colours; ++c) {
      // Steps of 3 modulo 4 never repeat a name within an image: i = 1 gives green, red, white.
      // Where i is a multiple of 5, a third colour is "unknown" instead.
      const std::string name = c == 2 && i % 5 == 0 ? "unknown" : kNames[(i + c * 3) % kNames.size()];
      // Shares are 0, 10 and so on to 100, so a named colour may have a share of 0, which differs
      // from having none.
      const std::optional<int> percent =
          name == "unknown" ? std::nullopt : std::optional<int>(static_cast<int>(10 * (random() % 11)));
      record.mainColours.push_back({name, percent, {}});
    }
    store.putImage(record);
  }
  store.commitBatch();
}

TEST(ColourFacets, PagesAndFacetsAreThoseOfTheCataloguesSearch) {
  plm_test::TempDir dir;
  const std::string path = dir.file("shop.db");
  // Nothing keeps the writing store past this statement, so the opening below reads what was
  // committed.
  fillCatalogue(*openSqliteCatalogue(path, CatalogueAccess::kCreateOrUpdate));
  auto store = openSqliteCatalogue(path, CatalogueAccess::kReadOnly);
  const plm_catalogue::ColourFacets facets = plm_catalogue::readColourFacets(*store);

  // The thresholds take in 0, both ends of the shares, and 101, which no share reaches. Other
  // cases ask for one name twice, for a name no image has, and for "unknown".
  const std::vector<std::vector<ColourCriterion>> queries = {{{"red", 1}},
                                                             {{"red", 0}},
                                                             {{"blue", 50}},
                                                             {{"white", 100}},
                                                             {{"green", 30}, {"red", 10}},
                                                             {{"red", 0}, {"blue", 20}},
                                                             {{"green", 0}, {"white", 0}},
                                                             {{"red", 40}, {"red", 60}},
                                                             {{"blue", 101}},
                                                             {{"nosuch", 0}},
                                                             {{"nosuch", 1}},
                                                             {{"unknown", 0}}};
  for (const std::vector<ColourCriterion>& criteria : queries) {
    SCOPED_TRACE(criteria[0].name + ":" + std::to_string(criteria[0].atLeast) + " and " +
                 std::to_string(criteria.size() - 1) + " more");
    // The limit 0 stands for no limit here: the total and the joined pages must both come to the
    // size of this list.
    const std::vector<plm_catalogue::ColourMatch> expected = store->searchColours(criteria, 0);
    // In pages of 7, the last one short.
    std::vector<std::int64_t> keys;
    std::vector<std::vector<int>> shares;
    // A page of fewer than 7 ends the loop. With 14 matches, the third page is empty and ends it.
    for (std::size_t offset = 0;; offset += 7) {
      const plm_catalogue::ColourPage page = facets.query(criteria, offset, 7);
      EXPECT_EQ(page.total, expected.size());
      keys.insert(keys.end(), page.imageKeys.begin(), page.imageKeys.end());
      shares.insert(shares.end(), page.shares.begin(), page.shares.end());
      if (page.imageKeys.size() < 7) break;
    }
    // The loop below indexes paths and shares by the expected rows, so a difference in length must
    // stop the test here.
    ASSERT_EQ(keys.size(), expected.size());
    const std::vector<std::string> paths = store->pathsOf(keys);
    for (std::size_t i = 0; i < expected.size(); ++i) {
      EXPECT_EQ(paths[i], expected[i].path) << i;
      EXPECT_EQ(shares[i], expected[i].shares) << i;
    }
    // Each facet: the matching images that have the name as a main colour.
    const plm_catalogue::ColourPage all = facets.query(criteria, 0, 0);
    // This holds for the queries without a match too, such as blue at 101: a count of zero does
    // not shorten the list.
    ASSERT_EQ(all.facets.size(), kNames.size());
    for (const plm_catalogue::ColourFacet& facet : all.facets) {
      std::vector<ColourCriterion> narrowed = criteria;
      narrowed.push_back({facet.name, 0});
      std::size_t having = 0;
      // A criterion of at least 0 is not relied on to mean that the image has the name, so the
      // stored main colours of each key are looked through.
      for (std::int64_t key : facets.query(narrowed, 0, 0).imageKeys) {
        plm_catalogue::ShownImage image;
        ASSERT_TRUE(store->shownImage(key, image));
        for (const plm_toolkit::MainColour& share : image.mainColours)
          if (share.name == facet.name) {
            ++having;
            break;
          }
      }
      EXPECT_EQ(facet.count, having) << facet.name;
    }
  }
  // No criterion: every readable image, by path.
  const plm_catalogue::ColourPage all = facets.query({}, 0, 0);
  EXPECT_EQ(all.total, facets.imageCount());
  const std::vector<std::string> paths = store->pathsOf(all.imageKeys);
  EXPECT_TRUE(std::is_sorted(paths.begin(), paths.end()));
  // An offset beyond the 150 images gives an empty page, not an error.
  EXPECT_EQ(facets.query({}, 1000, 60).imageKeys.size(), 0u);
}

TEST(ColourFacets, ReadOnlyOpeningNeverWritesAndRefusesWhatItCannotRead) {
  plm_test::TempDir dir;
  const std::string path = dir.file("shop.db");
  fillCatalogue(*openSqliteCatalogue(path, CatalogueAccess::kCreateOrUpdate));
  auto store = openSqliteCatalogue(path, CatalogueAccess::kReadOnly);
  EXPECT_GT(store->imageCount(), 0u);
  plm_catalogue::ImageRecord record;
  record.file = {"/x.png", 1, 1};
  record.colourSettingsKey = record.signatureParametersKey = 1;
  EXPECT_THROW(store->putImage(record), plm_catalogue::CatalogueError);
  // A read-only opening does not create the file that is missing.
  EXPECT_THROW(openSqliteCatalogue(dir.file("missing.db"), CatalogueAccess::kReadOnly), plm_catalogue::CatalogueError);
  plm_test::RunCommand("printf 'not a catalogue' > " + plm_test::ShellQuoted(dir.file("text.db")));
  EXPECT_THROW(openSqliteCatalogue(dir.file("text.db"), CatalogueAccess::kReadOnly), plm_catalogue::CatalogueError);
}

}  // namespace
