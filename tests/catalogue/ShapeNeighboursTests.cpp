// The neighbour lists `index` keeps for the context stage: kept up to date
// one change at a time close to what a rebuild makes, and never trusted
// when damaged or made for other descriptors than the catalogue holds.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "../shapesearch/ShapeClasses.h"
#include "CatalogueTestSupport.h"
#include "ContextRanking.h"
#include "SectionSearch.h"
#include "ShapeNeighbours.h"
#include "ShapeStore.h"
#include "SqliteCatalogueStore.h"
#include "TestSupport.h"

namespace {

using plm_catalogue::CatalogueStore;
using plm_catalogue::SimilarStage;

TEST(EntryKeys, FindEntriesByDenseAndBySparseKeys) {
  // Row ids from 1 (a table by key), and keys far apart (sorted pairs).
  const std::vector<std::vector<std::int64_t>> kKeySets = {{3, 1, 2, 7}, {5, std::int64_t{1} << 40, 7, 2}};
  for (const std::vector<std::int64_t>& keys : kKeySets) {
    const plm_catalogue::EntryKeys entries(keys);
    for (std::size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(entries.entryOf(keys[i]), i) << keys[i];
    for (const std::int64_t absent : {std::int64_t{0}, std::int64_t{4}, std::int64_t{-1}, std::int64_t{1} << 41})
      EXPECT_FALSE(entries.entryOf(absent).has_value()) << absent;
  }
  EXPECT_FALSE(plm_catalogue::EntryKeys().entryOf(1).has_value());
}

// Star shapes of four classes, more than the first passes keep (so that
// updates are incremental), written as section pictures of a catalogue.
class NeighbourLists : public testing::Test {
 protected:
  static constexpr int kMembers = 76;  // 304 pictures, 16 more to add
  static void SetUpTestSuite() { _set = new plm_test::ClassedShapes(plm_test::starClasses(kMembers + 4, 11)); }
  static void TearDownTestSuite() {
    delete _set;
    _set = nullptr;
  }
  void SetUp() override {
    _path = _dir.file("shapes.db");
    _store = plm_catalogue::openSqliteCatalogue(_path, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
    _colours = _store->colourSettingsKey(plm_catalogue::ColourSettings());
    _parameters = _store->signatureParametersKey(plm_catalogue::SignatureParameters());
  }
  // Copy `copy` above 0 is the shape a little changed (each value scaled by
  // its own factor within 2 %), a picture of its own.
  void put(std::size_t shape, unsigned copy = 0) {
    plm_catalogue::ImageRecord record;
    const std::string name = std::to_string(shape) + (copy ? "-" + std::to_string(copy) : std::string());
    record.file = {"/shapes/" + name + ".png", 1, 1};
    record.contentHash = "xxh64:" + name;
    record.colourSettingsKey = _colours;
    record.signatureParametersKey = _parameters;
    record.hasSearchDescriptor = true;
    record.searchDescriptor = _set->descriptors[shape];
    for (std::size_t i = 0; copy && i < record.searchDescriptor.magnitudes.size(); ++i) {
      const float factor = 1.0f + 0.02f * std::sin(static_cast<float>(copy * 97 + i * 13 + shape));
      record.searchDescriptor.magnitudes[i] *= factor;
      record.searchDescriptor.coefficients[i] *= factor;
    }
    record.hasOutline = true;
    record.outline = _set->outlines[shape];
    _store->putImage(record);
  }
  // Shapes 0 to kMembers - 1 of each class.
  void putFirstMembers() {
    _store->beginBatch();
    for (std::size_t i = 0; i < _set->classes.size(); ++i)
      if (i % (kMembers + 4) < kMembers) put(i);
    _store->commitBatch();
  }
  // Each shape and its copies 1 to `copies` - 1.
  void putCopies(unsigned copies) {
    _store->beginBatch();
    for (std::size_t i = 0; i < _set->classes.size(); ++i)
      for (unsigned copy = 0; copy < copies; ++copy) put(i, copy);
    _store->commitBatch();
  }
  // Every list, by path of the picture, as paths of its neighbours.
  std::map<std::string, std::vector<std::string>> listsByPath() {
    std::string state;
    const plm_catalogue::HeldSections sections = plm_catalogue::readHeldSections(*_store, state);
    std::map<std::string, std::vector<std::string>> named;
    for (const auto& [key, blob] : _store->allNeighbourBlobs()) {
      plm_shapesearch::NeighbourList list;
      EXPECT_TRUE(plm_catalogue::neighbourListFromBlob(blob, key, sections.entries, list));
      std::vector<std::int64_t> keys;
      for (const auto& n : list.neighbours) keys.push_back(sections.imageKeys[n.entry]);
      named[_store->pathsOf({key}).front()] = _store->pathsOf(keys);
    }
    return named;
  }
  // How much of `made`'s lists `kept` holds: neighbours shared, of how
  // many, and lists whose nearest is the same.
  struct Agreement {
    std::size_t shared = 0, entries = 0, sameFirst = 0;
  };
  static Agreement agreement(const std::map<std::string, std::vector<std::string>>& made,
                             const std::map<std::string, std::vector<std::string>>& kept) {
    Agreement a;
    for (const auto& [path, list] : made) {
      const std::vector<std::string>& other = kept.at(path);
      const std::set<std::string> named(list.begin(), list.end());
      for (const std::string& n : other) a.shared += named.count(n);
      a.entries += list.size();
      a.sameFirst += !list.empty() && !other.empty() && list.front() == other.front();
    }
    return a;
  }
  // The class of the shape a picture's path names.
  int classOf(const std::string& path) const {
    return _set->classes[std::stoul(path.substr(std::string("/shapes/").size()))];
  }
  std::vector<std::string> ranking(const std::string& path) {
    const plm_catalogue::SectionIndex sections = plm_catalogue::readSectionIndex(*_store);
    plm_catalogue::SectionQuery query;
    std::string why;
    EXPECT_TRUE(plm_catalogue::sectionQuery(*_store, path, path, query, why)) << why;
    plm_catalogue::SectionSearch found =
        plm_catalogue::rankSections(*_store, sections, query, 12, SimilarStage::kContext);
    plm_catalogue::namePaths(*_store, found.hits);
    std::vector<std::string> named;
    for (const auto& hit : found.hits) named.push_back(hit.path + " " + std::to_string(hit.distance));
    return named;
  }

  static plm_test::ClassedShapes* _set;
  plm_test::TempDir _dir;
  std::string _path;
  std::unique_ptr<CatalogueStore> _store;
  std::int64_t _colours = 0;
  std::int64_t _parameters = 0;
};

plm_test::ClassedShapes* NeighbourLists::_set = nullptr;

TEST_F(NeighbourLists, IncrementalUpdatesStayCloseToARebuild) {
  putFirstMembers();
  const plm_catalogue::NeighbourRefresh first = plm_catalogue::refreshShapeNeighbours(*_store);
  EXPECT_TRUE(first.rebuilt);
  EXPECT_EQ(first.made, 4u * kMembers);
  const plm_catalogue::NeighbourRefresh nothing = plm_catalogue::refreshShapeNeighbours(*_store);
  EXPECT_EQ(nothing.made + nothing.extended, 0u) << "nothing changed";

  // Four new pictures of each class, three gone. Made again: the new ones'
  // lists and those that named a picture gone; the others at most extended.
  const std::vector<std::string> gone = {"/shapes/0.png", "/shapes/100.png", "/shapes/200.png"};
  std::size_t naming = 0;
  for (const auto& [path, list] : listsByPath())
    naming += std::find(gone.begin(), gone.end(), path) == gone.end() &&
              std::any_of(list.begin(), list.end(),
                          [&](const std::string& n) { return std::find(gone.begin(), gone.end(), n) != gone.end(); });
  _store->beginBatch();
  for (std::size_t i = 0; i < _set->classes.size(); ++i)
    if (i % (kMembers + 4) >= kMembers) put(i);
  for (const std::string& path : gone) _store->removeImage(path);
  _store->commitBatch();
  const plm_catalogue::NeighbourRefresh update = plm_catalogue::refreshShapeNeighbours(*_store);
  EXPECT_FALSE(update.rebuilt);
  EXPECT_EQ(update.made, 16u + naming);
  EXPECT_GT(update.extended, 0u);
  const auto incremental = listsByPath();

  plm_catalogue::refreshShapeNeighbours(*_store, true);
  const auto rebuilt = listsByPath();
  ASSERT_EQ(incremental.size(), rebuilt.size());
  const Agreement a = agreement(rebuilt, incremental);
  std::printf("incremental against rebuilt lists: %zu of %zu neighbours shared, first the same for %zu of %zu\n",
              a.shared, a.entries, a.sameFirst, rebuilt.size());
  EXPECT_GE(a.shared, a.entries * 95 / 100);
  EXPECT_GE(a.sameFirst, rebuilt.size() * 98 / 100);
}

// Past the shortlist of the shape store's first pass the refresh takes each
// picture's candidates from the store's codes: the lists are those the first
// passes over every descriptor give (these pictures' shortlists hold their
// nearest), byte for byte.
TEST_F(NeighbourLists, ListsThroughTheShapeStoreAreThoseOfEveryDescriptor) {
  constexpr unsigned kCopies = 8;  // 2560 pictures, more than the store's shortlist
  putCopies(kCopies);
  ASSERT_GT(_set->classes.size() * kCopies, plm_catalogue::storeShortlist(plm_shapesearch::kRerankDepth + 1));
  const plm_catalogue::NeighbourRefresh refresh = plm_catalogue::refreshShapeNeighbours(*_store);
  EXPECT_EQ(refresh.made, _set->classes.size() * kCopies);
  // The refresh made the store it took the candidates from.
  EXPECT_TRUE(std::ifstream(plm_catalogue::shapeStorePath(_store->location())).good());

  std::string state;
  const plm_catalogue::HeldSections sections = plm_catalogue::readHeldSections(*_store, state);
  plm_catalogue::CatalogueContextSource source(*_store, sections, false);
  const std::size_t n = sections.imageKeys.size();
  for (std::size_t e = 0; e < n; e += 37) {
    std::vector<plm_shapesearch::Match> first;
    for (const auto& m : sections.index.nearest(sections.index.descriptorOf(e), plm_shapesearch::kRerankDepth + 1))
      if (m.entry != e && first.size() < plm_shapesearch::kRerankDepth) first.push_back(m);
    const plm_shapesearch::FusedCandidates fused =
        plm_shapesearch::fuseCandidates(source.outlines({e}).front(), first, source);
    EXPECT_EQ(_store->neighbourBlobs({sections.imageKeys[e]}).front(),
              plm_catalogue::neighbourBlob(plm_shapesearch::neighbourListOf(fused), sections.imageKeys))
        << "picture " << e;
  }
}

// From a size on (here from any), the refresh's first passes scan only the
// codes of the coarse lists nearest each picture: the lists stay near those
// over every code, as much of a class as they were, and an incremental
// update by the same first passes stays near their rebuild.
TEST_F(NeighbourLists, FirstPassesByCoarseListsKeepTheListsNearTheExactOnes) {
  putCopies(8);  // 2560 pictures, more than the store's shortlist
  plm_catalogue::refreshShapeNeighbours(*_store, true);
  const auto exact = listsByPath();
  auto sameClass = [&](const std::map<std::string, std::vector<std::string>>& lists) {
    std::size_t same = 0;
    for (const auto& [path, list] : lists)
      for (const std::string& n : list) same += classOf(path) == classOf(n);
    return same;
  };
  const struct {
    const char* probed;
    plm_catalogue::CodeProbing probing;
    double shared, sameFirst;  // least shares of the exact lists' neighbours and nearest
  } kProbings[] = {
      {"8 of 40 lists", {0, 64, 16}, 0.95, 0.98},
      {"8 of 160 lists, fewer codes than the shortlist", {0, 16, 16}, 0.90, 0.95},
  };
  for (const auto& probing : kProbings) {
    plm_catalogue::NeighbourRefreshLimits limits;
    limits.probing = probing.probing;
    const plm_catalogue::NeighbourRefresh rebuilt = plm_catalogue::refreshShapeNeighbours(*_store, true, limits);
    EXPECT_EQ(rebuilt.made, 2560u) << probing.probed;
    const auto probed = listsByPath();
    ASSERT_EQ(probed.size(), exact.size());
    const Agreement a = agreement(exact, probed);
    std::printf(
        "%s against every code: %zu of %zu neighbours shared, first the same for %zu of %zu; "
        "of the same class %zu against %zu\n",
        probing.probed, a.shared, a.entries, a.sameFirst, exact.size(), sameClass(probed), sameClass(exact));
    EXPECT_GE(static_cast<double>(a.shared), probing.shared * static_cast<double>(a.entries)) << probing.probed;
    EXPECT_GE(static_cast<double>(a.sameFirst), probing.sameFirst * static_cast<double>(exact.size()))
        << probing.probed;
    EXPECT_GE(static_cast<double>(sameClass(probed)), 0.99 * static_cast<double>(sameClass(exact))) << probing.probed;
  }

  // A few pictures more and some gone, then the same first passes anew.
  plm_catalogue::NeighbourRefreshLimits limits;
  limits.probing = kProbings[0].probing;
  _store->beginBatch();
  for (std::size_t shape = 0; shape < 8; ++shape) put(shape * 37, 9);
  _store->removeImage("/shapes/3.png");
  _store->removeImage("/shapes/200-2.png");
  _store->commitBatch();
  const plm_catalogue::NeighbourRefresh update = plm_catalogue::refreshShapeNeighbours(*_store, false, limits);
  EXPECT_FALSE(update.rebuilt);
  EXPECT_GT(update.extended, 0u);
  const auto incremental = listsByPath();
  plm_catalogue::refreshShapeNeighbours(*_store, true, limits);
  const auto rebuilt = listsByPath();
  ASSERT_EQ(incremental.size(), rebuilt.size());
  const Agreement a = agreement(rebuilt, incremental);
  std::printf(
      "incremental against rebuilt lists by coarse lists: %zu of %zu neighbours shared, first the same "
      "for %zu of %zu\n",
      a.shared, a.entries, a.sameFirst, rebuilt.size());
  EXPECT_GE(a.shared, a.entries * 95 / 100);
  EXPECT_GE(a.sameFirst, rebuilt.size() * 98 / 100);
}

// The refresh holds the outlines it compares transformed, as stored, or a
// batch's at a time (by the catalogue's size and how many lists it makes):
// each way makes the same lists, anew and kept up to date, with an outline
// damaged and one missing among them.
TEST_F(NeighbourLists, EveryWayOfHoldingTheOutlinesMakesTheSameLists) {
  putCopies(4);  // 1280 pictures: batch by batch, two batches
  ASSERT_EQ(plm_test::runSql(_path,
                             "UPDATE outline_descriptors SET outline = x'0102' WHERE image_id = 5; "
                             "DELETE FROM outline_descriptors WHERE image_id = 9"),
            "");
  const struct {
    const char* way;
    plm_catalogue::NeighbourRefreshLimits limits;
  } kWays[] = {
      {"transformed", {}},
      {"as stored, all at once", {0, std::numeric_limits<std::size_t>::max()}},
      {"as stored, batch by batch", {0, 0}},
  };
  std::vector<std::pair<std::int64_t, std::string>> rebuilt;
  for (const auto& way : kWays) {
    const plm_catalogue::NeighbourRefresh refresh = plm_catalogue::refreshShapeNeighbours(*_store, true, way.limits);
    EXPECT_EQ(refresh.made, 1280u) << way.way;
    if (rebuilt.empty())
      rebuilt = _store->allNeighbourBlobs();
    else
      EXPECT_EQ(_store->allNeighbourBlobs(), rebuilt) << way.way;
  }

  // Five pictures more and two gone, from the same lists each way.
  const std::string madeFor = _store->neighboursMadeFor();
  _store->beginBatch();
  for (std::size_t shape = 0; shape < 5; ++shape) put(shape * 61, 9);
  _store->removeImage("/shapes/3.png");
  _store->removeImage("/shapes/200-2.png");
  _store->commitBatch();
  std::vector<std::pair<std::int64_t, std::string>> updated;
  for (const auto& way : kWays) {
    ASSERT_EQ(plm_test::runSql(_path, "DELETE FROM shape_neighbours"), "");
    _store->putNeighbourBlobs(rebuilt, madeFor);
    const plm_catalogue::NeighbourRefresh refresh = plm_catalogue::refreshShapeNeighbours(*_store, false, way.limits);
    EXPECT_FALSE(refresh.rebuilt) << way.way;
    EXPECT_GE(refresh.made, 5u) << way.way;
    if (updated.empty())
      updated = _store->allNeighbourBlobs();
    else
      EXPECT_EQ(_store->allNeighbourBlobs(), updated) << way.way;
  }
  EXPECT_EQ(updated.size(), 1283u);
}

TEST_F(NeighbourLists, DamagedListsAreRefusedAndMadeAgain) {
  putFirstMembers();
  plm_catalogue::refreshShapeNeighbours(*_store);
  const auto made = listsByPath();
  const std::string query = "/shapes/7.png";
  const std::vector<std::string> trusted = ranking(query);

  // BLOBs that are no whole list.
  std::string state;
  const plm_catalogue::HeldSections sections = plm_catalogue::readHeldSections(*_store, state);
  const auto lists = _store->allNeighbourBlobs();
  const auto& [key, blob] = lists.front();
  std::string unknownKey = blob;
  unknownKey[15] = '\x7F';  // a key no picture has
  std::string ownKey = blob;
  for (int b = 0; b < 8; ++b) ownKey[8 + b] = static_cast<char>((static_cast<std::uint64_t>(key) >> (8 * b)) & 0xFF);
  std::string twice = blob;
  twice.replace(18, 8, blob.substr(8, 8));
  std::string outOfOrder = blob;
  outOfOrder[16] = '\xFF';
  outOfOrder[17] = '\x7B';  // the first distance the largest half
  std::string noScale = blob;
  noScale.replace(0, 4, std::string(4, '\0'));
  for (const std::string& bad : {std::string(), blob.substr(0, 7), blob.substr(0, blob.size() - 1),
                                 blob + std::string(10, '\0'), unknownKey, ownKey, twice, outOfOrder, noScale}) {
    plm_shapesearch::NeighbourList list;
    list.neighbours.push_back({1, 1.0f});
    EXPECT_FALSE(plm_catalogue::neighbourListFromBlob(bad, key, sections.entries, list)) << bad.size();
    EXPECT_TRUE(list.neighbours.empty());
  }
  // Ranking only the first pass's candidates of a large catalogue, a
  // neighbour not among them is passed over; the rest of the list holds.
  plm_shapesearch::NeighbourList whole;
  ASSERT_TRUE(plm_catalogue::neighbourListFromBlob(blob, key, sections.entries, whole));
  plm_shapesearch::NeighbourList partial;
  ASSERT_TRUE(plm_catalogue::neighbourListFromBlob(unknownKey, key, sections.entries, partial, true));
  ASSERT_EQ(partial.neighbours.size() + 1, whole.neighbours.size());
  EXPECT_EQ(partial.neighbours.front().entry, whole.neighbours[1].entry);
  EXPECT_FALSE(plm_catalogue::neighbourListFromBlob(ownKey, key, sections.entries, partial, true));

  // Every list damaged: the query ranks as without lists, and the next
  // index run makes them again as they were.
  ASSERT_EQ(plm_test::runSql(_path, "UPDATE shape_neighbours SET neighbours = x'0102'"), "");
  const std::vector<std::string> refused = ranking(query);
  ASSERT_EQ(plm_test::runSql(_path, "DELETE FROM shape_neighbours"), "");
  EXPECT_EQ(refused, ranking(query));
  ASSERT_EQ(plm_test::runSql(_path, "UPDATE shape_neighbours SET neighbours = x'0102'"), "");
  const plm_catalogue::NeighbourRefresh again = plm_catalogue::refreshShapeNeighbours(*_store);
  EXPECT_EQ(again.made, 4u * kMembers);
  EXPECT_FALSE(again.rebuilt) << "current, but damaged";
  EXPECT_EQ(listsByPath(), made);
  EXPECT_EQ(ranking(query), trusted);
}

TEST_F(NeighbourLists, StaleListsAreNotTrustedUntilMadeAgain) {
  putFirstMembers();
  plm_catalogue::refreshShapeNeighbours(*_store);
  const std::string query = "/shapes/7.png";
  // A picture added behind the lists' back: they are stale. Lists that name
  // wrong neighbours in a well-formed way must then change nothing: they
  // are not read at all.
  _store->beginBatch();
  put(kMembers + 1);
  _store->commitBatch();
  const std::vector<std::string> stale = ranking(query);
  const auto lists = _store->allNeighbourBlobs();
  ASSERT_EQ(plm_test::runSql(_path,
                             "UPDATE shape_neighbours SET neighbours = (SELECT neighbours FROM "
                             "shape_neighbours ORDER BY image_id DESC LIMIT 1)"),
            "");
  EXPECT_EQ(ranking(query), stale);
  ASSERT_EQ(plm_test::runSql(_path, "DELETE FROM shape_neighbours"), "");
  EXPECT_EQ(ranking(query), stale);
  // Made again, they are current and read.
  ASSERT_EQ(plm_test::runSql(_path, "DELETE FROM shape_neighbour_state"), "");
  const plm_catalogue::NeighbourRefresh made = plm_catalogue::refreshShapeNeighbours(*_store);
  EXPECT_TRUE(made.rebuilt);
  std::string state;
  plm_catalogue::readHeldSections(*_store, state);
  EXPECT_EQ(_store->neighboursMadeFor(), state);
  EXPECT_FALSE(ranking(query).empty());
}

}  // namespace
