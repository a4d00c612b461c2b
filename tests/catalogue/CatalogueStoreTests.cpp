// The catalogue file: what opening accepts and refuses, older versions, and
// what a record looks like after the round trip.
#include <sys/stat.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "../signature/SignatureFixtures.h"
#include "CatalogueError.h"
#include "CatalogueSchema.h"
#include "CatalogueTestSupport.h"
#include "SearchDescriptor.h"
#include "ShapeIndex.h"
#include "SignatureMatrix.h"
#include "SqliteCatalogueStore.h"
#include "TestSupport.h"

namespace {

using plm_catalogue::CatalogueAccess;
using plm_catalogue::CatalogueError;
using plm_catalogue::openSqliteCatalogue;

// Checks the SQLite catalogue store from outside as well as through its own calls. A test writes
// or builds a database in a temporary directory, opens it with openSqliteCatalogue, and compares
// what the store returns with what a separate SQLite connection finds in the same file. Records
// share one shape from sectionRecord, and the caller must fill in their two settings keys before
// putImage. Writes go between beginBatch and commitBatch, and the raw SQL checks come after the
// commit, since another connection sees only committed data.
bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Throws unless the message holds `expected`.
void expectRefusal(const std::string& path, CatalogueAccess access, const std::string& expected) {
  try {
    openSqliteCatalogue(path, access);
    // Non-fatal, so after an unexpected open the caller still goes on to compare the file's bytes
    // or look for a file made by mistake.
    ADD_FAILURE() << "opened " << path;
  } catch (const CatalogueError& error) {
    EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
  }
}

// Leaves colourSettingsKey and signatureParametersKey to the caller, because their values belong
// to a particular catalogue. The signature values 0.5 and 0.25 have exact binary forms, so tests
// can compare them with plain equality.
plm_catalogue::ImageRecord sectionRecord(const std::string& path, const std::string& text) {
  plm_catalogue::ImageRecord record;
  record.file = {path, 100, 5};
  record.contentHash = "xxh64:00000000000000aa";
  record.width = record.height = 200;
  record.mainColours = {{"black", 100}};
  record.colourCounts = {{"black", 900}};
  record.hasSignature = true;
  record.signatureText = text;
  record.signatureValues = {0.5f, 0.25f};
  return record;
}

// Hands back only the path: the store is local and goes out of scope on return, so callers can
// damage, alter or reopen the finished file. It holds exactly one image, with one main colour, and
// later counts rely on that.
std::string newCatalogue(const plm_test::TempDir& dir, const std::string& name) {
  const std::string path = dir.file(name);
  auto store = openSqliteCatalogue(path, CatalogueAccess::kCreateOrUpdate);
  plm_catalogue::ImageRecord record = sectionRecord("/a.png", "0.5 0.25");
  record.colourSettingsKey = store->colourSettingsKey({"first", "{}", {"black"}});
  record.signatureParametersKey = store->signatureParametersKey({});
  store->beginBatch();
  store->putImage(record);
  store->commitBatch();
  return path;
}

TEST(CatalogueFile, FilesThatAreNoCatalogueAreRefusedAndLeftAsTheyAre) {
  plm_test::TempDir dir;
  const std::string text = dir.file("notes.db");
  plm_test::writeBytes(text, "these are my notes, not a database\n");
  const std::string other = dir.file("other.db");
  // A sound SQLite database with a table of its own, so the refusal has to come from what it holds
  // and not from its format.
  ASSERT_EQ(plm_test::runSql(other, "CREATE TABLE orders (id INTEGER); INSERT INTO orders VALUES (7);"), "");
  const std::string damaged = newCatalogue(dir, "damaged.db");
  {
    std::string bytes = plm_test::fileBytes(damaged);
    // Guards the loop below, which writes up to index 4095, and makes sure there is content beyond
    // the part it overwrites.
    ASSERT_GT(bytes.size(), 4096u);
    // Bytes 0 to 99 are SQLite's file header and stay intact, so the file still presents itself as
    // a database, with its version and application id readable. Only what follows the header is
    // ruined, which keeps this case apart from the plain text one.
    for (size_t i = 100; i < 4096; ++i) bytes[i] = static_cast<char>(0xA5);  // the first page's tree
    plm_test::writeBytes(damaged, bytes);
  }
  // Everything but the version number stays as a current catalogue has it, so the number alone
  // must cause the refusal.
  const std::string newer = newCatalogue(dir, "newer.db");
  ASSERT_EQ(plm_test::runSql(newer, "PRAGMA user_version = 99"), "");

  const struct {
    std::string path;
    // A fragment to be found inside the error text, not the whole of it; hence the unclosed
    // bracket in the last case.
    std::string message;
  } cases[] = {
      {text, "not an SQLite database"},
      {other, "an SQLite database of another kind"},
      {damaged, "damaged"},
      {newer, "newer plmimage (schema version 99"},
  };
  for (const auto& c : cases) {
    // Read once, before both attempts, so a change made by the first open would also show after
    // the second.
    const std::string before = plm_test::fileBytes(c.path);
    // Permission to create or update must not let the store take over a file that is not its own,
    // so both modes have to refuse alike.
    for (CatalogueAccess access : {CatalogueAccess::kCreateOrUpdate, CatalogueAccess::kExisting}) {
      SCOPED_TRACE(c.path);
      expectRefusal(c.path, access, c.message);
      EXPECT_EQ(plm_test::fileBytes(c.path), before);
    }
  }
}

TEST(CatalogueFile, QueriesNeedAnExistingCatalogueAndMakeNone) {
  plm_test::TempDir dir;
  expectRefusal(dir.file("missing.db"), CatalogueAccess::kExisting, "no catalogue");
  // SQLite by default creates a missing file on opening, so the error message alone would not
  // prove that nothing was left behind.
  EXPECT_FALSE(exists(dir.file("missing.db")));
  // SQLite itself accepts a file of zero bytes as an empty database, so this refusal has to come
  // from the store.
  plm_test::writeBytes(dir.file("empty.db"), "");
  expectRefusal(dir.file("empty.db"), CatalogueAccess::kExisting, "empty");
  // Indexing makes an empty file a catalogue: it held nothing to lose.
  openSqliteCatalogue(dir.file("empty.db"), CatalogueAccess::kCreateOrUpdate);
  // Read over a separate connection, so the version must have reached the file. One that was still
  // empty would answer "0".
  EXPECT_EQ(plm_test::sqlValue(dir.file("empty.db"), "PRAGMA user_version"),
            std::to_string(plm_catalogue::currentSchemaVersion()));
}

TEST(CatalogueFile, VersionOneOpensWithItsContent) {
  plm_test::TempDir dir;
  const std::string path = dir.file("v1.db");
  // The old file is built from SQL text on each run, so migrating it never touches the fixture.
  ASSERT_EQ(
      plm_test::runSql(path, plm_test::fileBytes(std::string(PLM_TEST_SOURCE_DIR) + "/fixtures/catalogue-v1.sql")), "");
  auto store = openSqliteCatalogue(path, CatalogueAccess::kExisting);
  // Opened with kExisting, yet the file is now at the current version: that mode refuses to create
  // a catalogue but does migrate an older one.
  EXPECT_EQ(plm_test::sqlValue(path, "PRAGMA user_version"), std::to_string(plm_catalogue::currentSchemaVersion()));
  EXPECT_EQ(store->imageCount(), 3u);
  EXPECT_EQ(store->colourNames(), (std::vector<std::string>{"red", "blue", "black", "white"}));
  const auto reds = store->searchColours({{"red", 15}}, 0);
  ASSERT_EQ(reds.size(), 2u);
  EXPECT_EQ(reds[0].path, "/shop/red_mug.png");
  EXPECT_EQ(reds[1].path, "/shop/blue_shirt.png");
  plm_catalogue::SignatureMatrix matrix;
  store->readSignatures({}, matrix);
  ASSERT_EQ(matrix.rows(), 1u);
  // With a single row, index 1 picks the second value of the only signature.
  EXPECT_EQ(matrix.value(0, 1), 0.25f);
  // Its section picture has no search descriptor yet and is marked to be
  // read again: no stamp and no hash that a file could match.
  EXPECT_EQ(store->sectionsWithoutSearchDescriptor(), 1u);
  // Joins both columns into one value: -1, the colon, then an empty hash give "-1:". A NULL hash
  // would make the whole expression NULL, which sqlValue returns as "".
  EXPECT_EQ(plm_test::sqlValue(path,
                               "SELECT mtime_ns || ':' || content_hash FROM images WHERE id IN "
                               "(SELECT image_id FROM signatures)"),
            "-1:");
  // The migrated file takes new records beside the old ones.
  plm_catalogue::ImageRecord record = sectionRecord("/shop/sections/plate.png", "0.5 0.25");
  // Set by hand instead of asked from the store, so the new record refers to settings under key 1
  // in the migrated file.
  record.colourSettingsKey = 1;
  record.signatureParametersKey = 1;
  store->beginBatch();
  store->putImage(record);
  store->commitBatch();
  EXPECT_EQ(store->imageCount(), 4u);
}

// Two runs open an older (or a new, empty) file at once: the one that waits
// for the other's migration finds the file current, and opens it without
// running the steps again ("table ... already exists").
TEST(CatalogueFile, AFileMigratedByAnotherRunWhileThisOneWaitsOpens) {
  plm_test::TempDir dir;
  struct Case {
    const char* name;
    int fromVersion;
  };
  for (const Case& c : {Case{"empty", 0}, Case{"version 2", 2}}) {
    SCOPED_TRACE(c.name);
    const std::string path = dir.file(std::string(c.name) + ".db");
    if (c.fromVersion == 0) {
      plm_test::writeBytes(path, "");
    } else {
      newCatalogue(dir, std::string(c.name) + ".db");
      // Takes a current catalogue back to version 2 by dropping later tables. SQLite drops a
      // table's own indexes and triggers along with it.
      ASSERT_EQ(plm_test::runSql(path,
                                 "DROP TABLE search_descriptors; DROP TABLE outline_descriptors; DROP TABLE "
                                 "shape_neighbours; DROP TABLE shape_neighbour_state; PRAGMA "
                                 "user_version = 2;"),
                "");
    }
    // The other run: holds the write lock, and migrates once this one has
    // had time to read the old version and wait for the lock. Should this
    // one come late, it reads the new version, and the case passes as well.
    sqlite3* other = nullptr;
    ASSERT_EQ(sqlite3_open(path.c_str(), &other), SQLITE_OK);
    sqlite3_busy_timeout(other, 10000);
    // IMMEDIATE takes the write lock at once; a plain BEGIN would wait until the first write, and
    // the opening thread could get in before it.
    ASSERT_EQ(sqlite3_exec(other, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    std::string failure;
    // The error is carried out as text because an exception that leaves a thread's function ends
    // the program. The main thread reads the string only after join, so it needs no lock.
    std::thread opening([&] {
      try {
        openSqliteCatalogue(path, CatalogueAccess::kCreateOrUpdate);
      } catch (const CatalogueError& error) {
        failure = error.what();
      }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    std::string migration;
    // From version 2 this collects the steps numbered 3 and up; from 0, an empty file, it collects
    // them all.
    for (const plm_catalogue::SchemaStep& step : plm_catalogue::schemaSteps())
      if (step.version > c.fromVersion) migration += step.sql;
    // The id, the version and the COMMIT close the same transaction as the steps, so the waiting
    // open finds either the old file or the finished one, never a state between.
    migration += "PRAGMA application_id = " + std::to_string(plm_catalogue::kCatalogueApplicationId) +
                 "; PRAGMA user_version = " + std::to_string(plm_catalogue::currentSchemaVersion()) + "; COMMIT;";
    // EXPECT and not ASSERT: returning here would destroy a thread not yet joined, which ends the
    // program.
    EXPECT_EQ(sqlite3_exec(other, migration.c_str(), nullptr, nullptr, nullptr), SQLITE_OK) << sqlite3_errmsg(other);
    opening.join();
    sqlite3_close(other);
    EXPECT_EQ(failure, "");
    // The version 2 file still has the one main colour newCatalogue stored, so the migration kept
    // its rows; the empty file gained the table without rows.
    EXPECT_EQ(plm_test::sqlValue(path, "SELECT count(*) FROM main_colours"), c.fromVersion == 0 ? "0" : "1");
  }
}

TEST(CatalogueFile, SearchDescriptorsComeBackExactlyByPath) {
  plm_test::TempDir dir;
  const std::string path = dir.file("c.db");
  auto store = openSqliteCatalogue(path, CatalogueAccess::kCreateOrUpdate);
  const std::int64_t colours = store->colourSettingsKey({"first", "{}", {"black"}});
  const std::int64_t parameters = store->signatureParametersKey({});
  // Put in out of path order; the descriptors are those of two test shapes.
  const std::vector<std::pair<std::string, plm_test::Shape>> sections = {{"/z/gear.png", plm_test::gearShape()},
                                                                         {"/a/l.png", plm_test::lShape()}};
  store->beginBatch();
  for (const auto& [file, shape] : sections) {
    plm_catalogue::ImageRecord record = sectionRecord(file, "0.5 0.25");
    record.colourSettingsKey = colours;
    record.signatureParametersKey = parameters;
    const std::vector<unsigned int> words = plm_test::sectionWords(shape);
    // The 200 by 200 size matches the width and height sectionRecord gives; a result of 0 means
    // the descriptor was made.
    ASSERT_EQ(plm_shapesearch::describeWords(words.data(), 200, 200, record.searchDescriptor), 0);
    record.hasSearchDescriptor = true;
    store->putImage(record);
  }
  store->commitBatch();

  plm_shapesearch::ShapeIndex index;
  std::vector<std::int64_t> keys;
  // The return value counts descriptors left out, not those read.
  EXPECT_EQ(store->readSearchDescriptors(index, keys), 0u);
  ASSERT_EQ(index.size(), 2u);
  // keys runs parallel to the index: entry 0 is /a/l.png and entry 1 is /z/gear.png, in path order
  // although the gear was put in first.
  EXPECT_EQ(store->pathsOf(keys), (std::vector<std::string>{"/a/l.png", "/z/gear.png"}));
  EXPECT_EQ(store->sectionsWithoutSearchDescriptor(), 0u);
  std::int64_t key = 0;
  plm_shapesearch::SearchDescriptor gear;
  ASSERT_TRUE(store->storedSearchDescriptor("/z/gear.png", key, gear));
  EXPECT_EQ(key, keys[1]);
  plm_shapesearch::SearchDescriptor expected;
  const std::vector<unsigned int> words = plm_test::sectionWords(plm_test::gearShape());
  plm_shapesearch::describeWords(words.data(), 200, 200, expected);
  // Compared without tolerance against a descriptor computed afresh from the same shape, so
  // storing must not round or reorder anything.
  EXPECT_EQ(gear.magnitudes, expected.magnitudes);
  EXPECT_EQ(gear.coefficients, expected.coefficients);
  // The gear is its own nearest, at distance 0.
  const std::vector<plm_shapesearch::Match> nearest = index.nearest(gear, 1);
  ASSERT_EQ(nearest.size(), 1u);
  // Entry is a position in the index, here 1, the same position that holds the gear's key in keys.
  EXPECT_EQ(nearest[0].entry, 1u);
  EXPECT_EQ(nearest[0].distance, 0.0);

  // A BLOB of another length (another build's orders) is left out and counted.
  ASSERT_EQ(plm_test::runSql(
                path, "UPDATE search_descriptors SET magnitudes = x'00' WHERE image_id = " + std::to_string(key)),
            "");
  plm_shapesearch::ShapeIndex reread;
  keys.clear();
  EXPECT_EQ(store->readSearchDescriptors(reread, keys), 1u);
  EXPECT_EQ(reread.size(), 1u);
  EXPECT_FALSE(store->storedSearchDescriptor("/z/gear.png", key, gear));
  // ... and its picture is to be read again; the other keeps its stamp.
  for (const plm_catalogue::StoredFile& file : store->storedFiles()) {
    const bool stale = file.file.path == "/z/gear.png";
    // Both marks must be present for the gear and must not both be present for the other picture,
    // so one line checks the two cases.
    EXPECT_EQ(file.file.modifiedNs == -1 && file.contentHash.empty(), stale) << file.file.path;
  }
}

TEST(CatalogueFile, ReplacingAnImageReplacesItsColoursAndSignature) {
  plm_test::TempDir dir;
  const std::string path = dir.file("c.db");
  auto store = openSqliteCatalogue(path, CatalogueAccess::kCreateOrUpdate);
  plm_catalogue::ImageRecord record = sectionRecord("/s.png", "0.5 0.25");
  record.colourSettingsKey = store->colourSettingsKey({"first", "{}", {"black", "red"}});
  record.signatureParametersKey = store->signatureParametersKey({});
  store->beginBatch();
  store->putImage(record);
  record.mainColours = {{"red", 60}};
  // The signature text and values are still filled in from the first put; the flag alone must keep
  // them from being stored.
  record.hasSignature = false;
  store->putImage(record);
  store->commitBatch();
  EXPECT_EQ(plm_test::sqlValue(path, "SELECT count(*) FROM signatures"), "0");
  // Had the first put's colour survived, the list would name black as well.
  EXPECT_EQ(plm_test::sqlValue(path, "SELECT group_concat(name) FROM main_colours"), "red");
  EXPECT_EQ(plm_test::sqlValue(path, "PRAGMA integrity_check"), "ok");
  // integrity_check does not look at foreign keys, hence the second query. It returns a row per
  // violation, so no rows, read as "", means every reference holds.
  EXPECT_EQ(plm_test::sqlValue(path, "PRAGMA foreign_key_check"), "");
}

// What a reader may keep between queries: the revision holds while nothing
// is written, and moves with this store's writes and another connection's.
TEST(CatalogueFile, TheRevisionMovesWithEachWriteAndOnlyThen) {
  plm_test::TempDir dir;
  const std::string path = newCatalogue(dir, "c.db");
  auto store = openSqliteCatalogue(path, CatalogueAccess::kExisting);
  const std::uint64_t opened = store->revision();
  plm_shapesearch::ShapeIndex index;
  std::vector<std::int64_t> keys;
  store->readSearchDescriptors(index, keys);
  EXPECT_EQ(store->imageCount(), 1u);
  // Loading descriptors and counting images are reads, so neither may move the revision.
  EXPECT_EQ(store->revision(), opened);

  store->beginBatch();
  store->restamp({"/a.png", 101, 6});
  store->commitBatch();
  const std::uint64_t restamped = store->revision();
  EXPECT_NE(restamped, opened);
  // Asking twice gives the same answer: the query itself must not count as a change.
  EXPECT_EQ(store->revision(), restamped);

  // Runs on a connection of its own, so the open store has made no write and must notice the
  // change from the database.
  ASSERT_EQ(plm_test::runSql(path, "DELETE FROM images"), "");
  const std::uint64_t emptied = store->revision();
  EXPECT_NE(emptied, restamped);
  EXPECT_EQ(store->revision(), emptied);
  EXPECT_EQ(store->imageCount(), 0u);
}

}  // namespace
