// The shape store beside a catalogue: it ranks as the descriptors in memory
// rank, refuses truncated and damaged files, and is never used stale.
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CatalogueTestSupport.h"
#include "SearchDescriptor.h"
#include "SectionSearch.h"
#include "ShapeIndex.h"
#include "ShapeStore.h"
#include "SqliteCatalogueStore.h"
#include "TestSupport.h"

namespace {

using plm_catalogue::CatalogueAccess;
using plm_catalogue::ShapeStore;
using Header = plm_catalogue::ShapeStoreHeader;
using plm_shapesearch::kSearchValueCount;
using plm_shapesearch::Match;
using plm_shapesearch::SearchDescriptor;

// Descriptors in families: a family's shape with each coefficient scaled
// and turned by its own small random amount, as near-alike sections differ.
std::vector<SearchDescriptor> descriptors(std::size_t count, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> unit(0.0f, 1.0f);
  constexpr std::size_t kFamilies = 25;
  std::vector<std::vector<std::complex<float>>> families(kFamilies);
  for (auto& family : families)
    for (std::size_t i = 0; i < kSearchValueCount; ++i)
      family.push_back(std::polar(unit(random) / (1.0f + 0.2f * static_cast<float>(i)), 6.28f * unit(random)));
  std::vector<SearchDescriptor> made(count);
  for (std::size_t e = 0; e < count; ++e) {
    const auto& family = families[random() % kFamilies];
    for (std::size_t i = 0; i < kSearchValueCount; ++i) {
      const std::complex<float> c = family[i] * std::polar(0.7f + 0.6f * unit(random), 0.3f * unit(random));
      made[e].coefficients.push_back(c);
      made[e].magnitudes.push_back(std::abs(c));
    }
  }
  return made;
}

// A store of `entries`, keys 1000 + entry, in a file of `dir`.
std::shared_ptr<ShapeStore> writeStore(const std::string& path, const std::vector<SearchDescriptor>& entries,
                                       std::size_t coarseFrom = plm_catalogue::kCoarseListsFrom,
                                       std::size_t perList = plm_catalogue::kEntriesPerList) {
  const int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC, 0644);
  EXPECT_GE(fd, 0);
  plm_catalogue::ShapeStoreWriter writer(fd, 77);
  writer.coarseLists(coarseFrom, perList);
  writer.reserve(entries.size());
  for (std::size_t e = 0; e < entries.size(); ++e) writer.descriptor(1000 + static_cast<std::int64_t>(e), entries[e]);
  std::string why;
  EXPECT_TRUE(writer.finish(3, why)) << why;
  std::shared_ptr<ShapeStore> store = ShapeStore::open(fd, why);
  ::close(fd);
  EXPECT_TRUE(store) << why;
  return store;
}

std::string flipped(std::string bytes, std::size_t at) {
  bytes[at] = static_cast<char>(bytes[at] ^ 0x10);
  return bytes;
}

// Where entry `e`'s record begins in a store's bytes.
std::size_t recordOf(const std::string& bytes, std::size_t e) {
  std::uint64_t recordsAt = 0;
  std::memcpy(&recordsAt, &bytes[offsetof(Header, recordsAt)], sizeof recordsAt);
  constexpr std::size_t kRecordBytes = 16 + kSearchValueCount * 12;
  return static_cast<std::size_t>(recordsAt) + e * kRecordBytes;
}

std::shared_ptr<ShapeStore> openStore(const std::string& path, std::string& why) {
  const int fd = ::open(path.c_str(), O_RDONLY);
  std::shared_ptr<ShapeStore> store = ShapeStore::open(fd, why);
  ::close(fd);
  return store;
}

plm_shapesearch::ShapeIndex inMemory(const std::vector<SearchDescriptor>& entries) {
  plm_shapesearch::ShapeIndex index;
  for (const SearchDescriptor& d : entries) index.add(d);
  return index;
}

void expectSameMatches(const std::vector<plm_catalogue::StoreMatch>& got, const std::vector<Match>& expected,
                       std::size_t query) {
  ASSERT_EQ(got.size(), expected.size()) << "query " << query;
  for (std::size_t i = 0; i < got.size(); ++i) {
    EXPECT_EQ(got[i].entry, expected[i].entry) << "query " << query << ", place " << i;
    EXPECT_EQ(got[i].imageKey, 1000 + static_cast<std::int64_t>(expected[i].entry));
    EXPECT_EQ(got[i].distance, expected[i].distance) << "query " << query << ", place " << i;
  }
}

TEST(ShapeStore, RanksAsTheDescriptorsInMemory) {
  plm_test::TempDir dir;
  const std::vector<SearchDescriptor> entries = descriptors(6000, 1);
  const std::vector<SearchDescriptor> queries = descriptors(40, 2);
  const plm_shapesearch::ShapeIndex exact = inMemory(entries);
  const std::shared_ptr<ShapeStore> store = writeStore(dir.file("flat"), entries);
  ASSERT_TRUE(store);
  EXPECT_EQ(store->size(), entries.size());
  EXPECT_EQ(store->stale(), 3u);
  for (std::size_t q = 0; q < queries.size(); ++q) {
    expectSameMatches(store->nearest(queries[q], 10), exact.nearest(queries[q], 10), q);
    expectSameMatches(store->nearest(queries[q], 10, plm_shapesearch::Ranking::MagnitudeOnly),
                      exact.nearest(queries[q], 10, plm_shapesearch::Ranking::MagnitudeOnly), q);
  }
  // The first pass hands its candidates on with their exact descriptors.
  const plm_catalogue::StoreCandidates candidates = store->candidates(queries[0], 300);
  EXPECT_GT(candidates.entries.size(), 300u);
  EXPECT_LT(candidates.entries.size(), entries.size());
  EXPECT_TRUE(std::is_sorted(candidates.entries.begin(), candidates.entries.end()));
  ASSERT_EQ(candidates.index.size(), candidates.entries.size());

  // In coarse lists: every list probed gives the exhaustive answer; the
  // store's own share of them nearly always.
  const std::shared_ptr<ShapeStore> coarse = writeStore(dir.file("coarse"), entries, 1000, 150);
  ASSERT_TRUE(coarse);
  EXPECT_EQ(coarse->lists(), 40u);
  std::size_t found = 0;
  std::size_t asked = 0;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    const std::vector<Match> expected = exact.nearest(queries[q], 10);
    coarse->setProbedLists(coarse->lists());
    expectSameMatches(coarse->nearest(queries[q], 10), expected, q);
    coarse->setProbedLists(8);
    for (const auto& got : coarse->nearest(queries[q], 10))
      for (const Match& wanted : expected) found += got.entry == wanted.entry ? 1 : 0;
    asked += expected.size();
  }
  EXPECT_GE(static_cast<double>(found) / static_cast<double>(asked), 0.8);
  EXPECT_FALSE(coarse->damaged());
}

// The codes held in memory for many queries pick the very entries the file's
// first pass reads, one list or probed coarse lists, whatever is asked.
TEST(ShapeStore, HeldCodesGiveTheCandidatesOfTheFile) {
  plm_test::TempDir dir;
  const std::vector<SearchDescriptor> entries = descriptors(6000, 1);
  const std::vector<SearchDescriptor> queries = descriptors(20, 2);
  const std::shared_ptr<ShapeStore> flat = writeStore(dir.file("flat"), entries);
  const std::shared_ptr<ShapeStore> coarse = writeStore(dir.file("coarse"), entries, 1000, 150);
  ASSERT_TRUE(flat && coarse);
  coarse->setProbedLists(8);
  for (const std::shared_ptr<ShapeStore>& store : {flat, coarse}) {
    const std::unique_ptr<const plm_catalogue::ShapeStoreCodes> held = ShapeStore::heldCodes(store);
    ASSERT_TRUE(held);
    // Several queries at once, one of the wrong size among them.
    std::vector<SearchDescriptor> asked = queries;
    asked.insert(asked.begin() + 3, SearchDescriptor());
    for (std::size_t count : {std::size_t{10}, std::size_t{301}, std::size_t{6000}}) {
      const std::vector<std::vector<std::size_t>> together = held->candidateEntries(asked, count);
      ASSERT_EQ(together.size(), asked.size());
      for (std::size_t q = 0; q < asked.size(); ++q) {
        const std::vector<std::size_t> alone = held->candidateEntries(asked[q], count);
        EXPECT_EQ(alone, store->candidates(asked[q], count).entries)
            << "query " << q << ", " << count << " asked, " << store->lists() << " lists";
        EXPECT_EQ(together[q], alone) << "query " << q << " among others, " << count << " asked";
      }
    }
    EXPECT_TRUE(held->candidateEntries(SearchDescriptor(), 10).empty());
    EXPECT_FALSE(store->damaged());
  }
  EXPECT_FALSE(ShapeStore::heldCodes(nullptr));

  // Probed by lists of their own: a store of one list held by lists made
  // from its codes gives the candidates of a file made with those lists,
  // as does a store of lists probed by the share asked; a store smaller
  // than asked for is probed as its queries probe it.
  const struct {
    const char* held;
    std::shared_ptr<ShapeStore> store;
    plm_catalogue::CodeProbing probing;
    std::shared_ptr<ShapeStore> asIf;
  } kProbed[] = {
      {"one list, lists made for it", flat, {0, 150, 5}, coarse},
      {"the store's lists", coarse, {6000, 1, 5}, coarse},
      {"smaller than asked for", flat, {6001, 150, 5}, flat},
  };
  for (const auto& probed : kProbed) {
    const std::unique_ptr<const plm_catalogue::ShapeStoreCodes> held =
        ShapeStore::heldCodes(probed.store, probed.probing);
    ASSERT_TRUE(held) << probed.held;
    for (std::size_t count : {std::size_t{10}, std::size_t{301}}) {
      const std::vector<std::vector<std::size_t>> together = held->candidateEntries(queries, count);
      for (std::size_t q = 0; q < queries.size(); ++q) {
        EXPECT_EQ(together[q], probed.asIf->candidates(queries[q], count).entries)
            << probed.held << ", query " << q << ", " << count << " asked";
        EXPECT_EQ(held->candidateEntries(queries[q], count), together[q]) << probed.held << ", query " << q << " alone";
      }
    }
  }
}

TEST(ShapeStore, TruncatedOrDamagedFilesAreRefusedOrTheirEntriesLeftOut) {
  plm_test::TempDir dir;
  const std::vector<SearchDescriptor> entries = descriptors(3000, 3);
  const std::string path = dir.file("store");
  const std::shared_ptr<ShapeStore> good = writeStore(path, entries, 1000, 100);
  ASSERT_TRUE(good);
  const std::string bytes = plm_test::fileBytes(path);
  const SearchDescriptor query = entries[5];
  const std::vector<plm_catalogue::StoreMatch> expected = good->nearest(query, 10);
  ASSERT_EQ(expected.front().entry, 5u);

  // What opening refuses: cut short, or a header or list changed.
  const struct {
    const char* what;
    std::string bytes;
    const char* why;
  } refused[] = {
      {"empty", "", "truncated"},
      {"ten bytes", bytes.substr(0, 10), "truncated"},
      {"one byte short", bytes.substr(0, bytes.size() - 1), "truncated"},
      {"longer", bytes + "x", "truncated or extended"},
      {"another magic", "X" + bytes.substr(1), "not a plmimage shape store"},
      {"entries", flipped(bytes, offsetof(Header, entries)), "damaged"},
      {"scale", flipped(bytes, offsetof(Header, scale) + 2), "damaged"},
      {"revision", flipped(bytes, offsetof(Header, revision)), "damaged"},
  };
  for (const auto& c : refused) {
    plm_test::writeBytes(path, c.bytes);
    std::string why;
    const std::shared_ptr<ShapeStore> store = openStore(path, why);
    EXPECT_FALSE(store) << c.what;
    EXPECT_NE(why.find(c.why), std::string::npos) << c.what << ": " << why;
  }
  // The lists' centres and starts are checked on opening as well.
  {
    std::string changed = bytes;
    std::uint64_t centroidsAt = 0;
    std::memcpy(&centroidsAt, &bytes[offsetof(Header, centroidsAt)], sizeof centroidsAt);
    changed[centroidsAt + 3] = static_cast<char>(changed[centroidsAt + 3] ^ 1);
    plm_test::writeBytes(path, changed);
    std::string why;
    EXPECT_FALSE(openStore(path, why));
    EXPECT_NE(why.find("damaged"), std::string::npos) << why;
  }

  // The nearest entry's record changed: opening cannot see it, ranking
  // leaves it out and says so, by either pass.
  for (plm_shapesearch::Ranking ranking :
       {plm_shapesearch::Ranking::PhaseAware, plm_shapesearch::Ranking::MagnitudeOnly}) {
    std::string changed = bytes;
    changed[recordOf(bytes, 5) + 40] ^= 0x40;
    plm_test::writeBytes(path, changed);
    std::string why;
    const std::shared_ptr<ShapeStore> store = openStore(path, why);
    ASSERT_TRUE(store) << why;
    for (const auto& match : store->nearest(query, 10, ranking)) EXPECT_NE(match.entry, 5u);
    EXPECT_TRUE(store->damaged());
  }
  // Codes and list entries are not hashed: any bytes there change which
  // entries are measured, never what is read or reported.
  {
    std::string changed = bytes;
    std::uint64_t listEntriesAt = 0;
    std::memcpy(&listEntriesAt, &bytes[offsetof(Header, listEntriesAt)], sizeof listEntriesAt);
    for (std::size_t i = listEntriesAt; i < bytes.size(); ++i) changed[i] = static_cast<char>(0xFF);
    plm_test::writeBytes(path, changed);
    std::string why;
    const std::shared_ptr<ShapeStore> store = openStore(path, why);
    ASSERT_TRUE(store) << why;
    for (std::size_t probes : {std::size_t{1}, store->lists()}) {
      store->setProbedLists(probes);
      for (const auto& match : store->nearest(query, 10)) EXPECT_LT(match.entry, entries.size());
    }
    EXPECT_TRUE(store->damaged());
  }
}

// Bytes changed or cut anywhere, the header's most often: the store is
// refused, or it answers with entries it holds, each with its own key.
TEST(ShapeStore, RandomDamageIsRefusedOrLeftOutNeverTrusted) {
  plm_test::TempDir dir;
  const std::vector<SearchDescriptor> entries = descriptors(2500, 6);
  ASSERT_TRUE(writeStore(dir.file("store"), entries, 1000, 100));
  const std::string good = plm_test::fileBytes(dir.file("store"));
  const SearchDescriptor query = descriptors(1, 7).front();
  std::mt19937 random(8);
  std::size_t opened = 0;
  for (int round = 0; round < 200; ++round) {
    std::string bytes = good;
    if (round % 5 == 0) {
      bytes.resize(random() % bytes.size());
    } else {
      const std::size_t span = round % 2 == 0 ? 4096 : bytes.size();
      for (int k = 0; k <= round % 7; ++k) bytes[random() % span] ^= static_cast<char>(1 + random() % 255);
    }
    const int fd = memfd_create("damaged-store", MFD_CLOEXEC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    std::string why;
    const std::shared_ptr<ShapeStore> store = ShapeStore::open(fd, why);
    ::close(fd);
    if (!store) continue;
    ++opened;
    for (plm_shapesearch::Ranking ranking :
         {plm_shapesearch::Ranking::PhaseAware, plm_shapesearch::Ranking::MagnitudeOnly})
      for (const auto& match : store->nearest(query, 10, ranking)) {
        ASSERT_LT(match.entry, entries.size()) << "round " << round;
        EXPECT_EQ(match.imageKey, 1000 + static_cast<std::int64_t>(match.entry)) << "round " << round;
        EXPECT_TRUE(std::isfinite(match.distance)) << "round " << round;
      }
  }
  EXPECT_GT(opened, 0u);  // changes past the header reach the ranking
}

// ---- beside a catalogue ----

class CatalogueShapes : public ::testing::Test {
 protected:
  void SetUp() override {
    path = dir.file("shop.db");
    entries = descriptors(2600, 4);
    auto store = plm_catalogue::openSqliteCatalogue(path, CatalogueAccess::kCreateOrUpdate);
    const std::int64_t colours = store->colourSettingsKey({"first", "{}", {"black"}});
    const std::int64_t parameters = store->signatureParametersKey({});
    store->beginBatch();
    for (std::size_t e = 0; e < entries.size(); ++e) put(*store, e, colours, parameters);
    store->commitBatch();
  }

  void put(plm_catalogue::CatalogueStore& store, std::size_t e, std::int64_t colours, std::int64_t parameters) {
    plm_catalogue::ImageRecord record;
    record.file = {"/parts/" + std::to_string(100000 + e) + ".png", 100, 5};
    record.contentHash = "xxh64:00000000000000aa";
    record.width = record.height = 200;
    record.colourSettingsKey = colours;
    record.signatureParametersKey = parameters;
    record.hasSearchDescriptor = true;
    record.searchDescriptor = entries[e];
    store.putImage(record);
  }

  // The nearest paths by the catalogue's store, and as the descriptors read
  // into memory rank them (what `similar --db` answered before the store).
  std::vector<std::string> nearest(const SearchDescriptor& query) {
    auto store = plm_catalogue::openSqliteCatalogue(path, CatalogueAccess::kExisting);
    plm_catalogue::SectionQuery section;
    section.descriptor = query;
    std::vector<std::string> paths;
    for (const auto& hit :
         plm_catalogue::findSimilarSections(*store, section, 10, plm_catalogue::SimilarStage::kAligned).hits)
      paths.push_back(hit.path);
    return paths;
  }
  std::vector<std::string> exactly(const SearchDescriptor& query) {
    auto store = plm_catalogue::openSqliteCatalogue(path, CatalogueAccess::kExisting);
    plm_shapesearch::ShapeIndex index;
    std::vector<std::int64_t> keys;
    store->readSearchDescriptors(index, keys);
    std::vector<std::int64_t> ranked;
    for (const Match& match : index.nearest(query, 10)) ranked.push_back(keys[match.entry]);
    return store->pathsOf(ranked);
  }
  std::int64_t revision() {
    auto store = plm_catalogue::openSqliteCatalogue(path, CatalogueAccess::kExisting);
    std::int64_t value = 0;
    EXPECT_TRUE(store->searchRevision(value));
    return value;
  }
  std::string shapes() const { return plm_catalogue::shapeStorePath(path); }

  plm_test::TempDir dir;
  std::string path;
  std::vector<SearchDescriptor> entries;
};

TEST_F(CatalogueShapes, BuiltOnFirstUseThenUsedUntilTheCatalogueChanges) {
  const SearchDescriptor query = descriptors(1, 9).front();
  ASSERT_FALSE(std::ifstream(shapes()).good());
  const std::vector<std::string> first = nearest(query);
  EXPECT_EQ(first, exactly(query));
  const std::string built = plm_test::fileBytes(shapes());
  ASSERT_FALSE(built.empty());
  EXPECT_EQ(nearest(query), first);
  EXPECT_EQ(plm_test::fileBytes(shapes()), built);  // used as it is

  // Another program adds the query's own shape: the store is stale, built
  // again, and the new picture is found first.
  {
    auto store = plm_catalogue::openSqliteCatalogue(path, CatalogueAccess::kCreateOrUpdate);
    entries.push_back(query);
    store->beginBatch();
    put(*store, entries.size() - 1, store->colourSettingsKey({"first", "{}", {"black"}}),
        store->signatureParametersKey({}));
    store->commitBatch();
  }
  const std::vector<std::string> after = nearest(query);
  ASSERT_FALSE(after.empty());
  EXPECT_EQ(after.front(), "/parts/" + std::to_string(100000 + entries.size() - 1) + ".png");
  EXPECT_EQ(after, exactly(query));
  EXPECT_NE(plm_test::fileBytes(shapes()), built);

  // A store left by another catalogue of the same name is not this one's.
  plm_test::writeBytes(shapes(), built);
  EXPECT_EQ(nearest(query), after);
}

TEST_F(CatalogueShapes, TheSearchRevisionMovesWithWhatSimilarRanksAndOnlyThen) {
  const std::int64_t start = revision();
  auto store = plm_catalogue::openSqliteCatalogue(path, CatalogueAccess::kCreateOrUpdate);
  store->restamp({"/parts/100003.png", 200, 9});  // the same content, another time
  EXPECT_EQ(revision(), start);
  store->removeImage("/parts/100004.png");  // its descriptor goes with it (cascade)
  const std::int64_t removed = revision();
  EXPECT_NE(removed, start);
  ASSERT_EQ(plm_test::runSql(path, "UPDATE images SET path = '/parts/0.png' WHERE path = '/parts/100005.png'"), "");
  EXPECT_NE(revision(), removed);
}

TEST_F(CatalogueShapes, ADamagedOrTruncatedStoreIsBuiltAgainAndAnswersRight) {
  const std::vector<SearchDescriptor> queries = descriptors(3, 11);
  const std::vector<std::string> expected = exactly(queries[0]);
  EXPECT_EQ(nearest(queries[0]), expected);
  const std::string built = plm_test::fileBytes(shapes());

  std::string damaged = built;
  for (std::size_t i = recordOf(built, 0); i < recordOf(built, 1500); ++i) damaged[i] = static_cast<char>(0x3F);
  for (const std::string& bytes : {damaged, built.substr(0, built.size() / 2), std::string("short")}) {
    plm_test::writeBytes(shapes(), bytes);
    EXPECT_EQ(nearest(queries[0]), expected);
    std::string why;
    const std::shared_ptr<ShapeStore> again = openStore(shapes(), why);
    ASSERT_TRUE(again) << why;
    again->nearest(queries[1], 10, plm_shapesearch::Ranking::MagnitudeOnly);  // reads every record
    EXPECT_FALSE(again->damaged());
  }
}

TEST_F(CatalogueShapes, AFolderThatTakesNoFileAndBuildersAtOnceStillAnswerRight) {
  const SearchDescriptor query = descriptors(1, 12).front();
  const std::vector<std::string> expected = exactly(query);
  // Two processes at once would each rename a whole file of its own.
  std::vector<std::vector<std::string>> got(3);
  std::vector<std::thread> threads;
  for (auto& answer : got) threads.emplace_back([&] { answer = nearest(query); });
  for (std::thread& thread : threads) thread.join();
  for (const auto& answer : got) EXPECT_EQ(answer, expected);
  std::string why;
  EXPECT_TRUE(openStore(shapes(), why)) << why;

  // A folder that takes no file: the store is built in memory for each
  // query, never written.
  ASSERT_EQ(std::remove(shapes().c_str()), 0);
  if (geteuid() == 0) GTEST_SKIP() << "root writes into any folder";
  ASSERT_EQ(chmod(dir.path().c_str(), 0555), 0);
  EXPECT_EQ(nearest(query), expected);
  EXPECT_FALSE(std::ifstream(shapes()).good());
  chmod(dir.path().c_str(), 0755);
}

}  // namespace
