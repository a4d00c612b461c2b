// The catalogue file: what opening accepts and refuses, older versions, and
// what a record looks like after the round trip.
#include <sys/stat.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "CatalogueError.h"
#include "CatalogueSchema.h"
#include "CatalogueTestSupport.h"
#include "SignatureMatrix.h"
#include "SqliteCatalogueStore.h"
#include "TestSupport.h"

namespace {

using plm_catalogue::CatalogueAccess;
using plm_catalogue::CatalogueError;
using plm_catalogue::openSqliteCatalogue;

bool exists(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0;
}

// Throws unless the message holds `expected`.
void expectRefusal(const std::string& path, CatalogueAccess access, const std::string& expected) {
  try {
    openSqliteCatalogue(path, access);
    ADD_FAILURE() << "opened " << path;
  } catch (const CatalogueError& error) {
    EXPECT_NE(std::string(error.what()).find(expected), std::string::npos) << error.what();
  }
}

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
  ASSERT_EQ(plm_test::runSql(other, "CREATE TABLE orders (id INTEGER); INSERT INTO orders VALUES (7);"), "");
  const std::string damaged = newCatalogue(dir, "damaged.db");
  {
    std::string bytes = plm_test::fileBytes(damaged);
    ASSERT_GT(bytes.size(), 4096u);
    for (size_t i = 100; i < 4096; ++i) bytes[i] = static_cast<char>(0xA5);  // the first page's tree
    plm_test::writeBytes(damaged, bytes);
  }
  const std::string newer = newCatalogue(dir, "newer.db");
  ASSERT_EQ(plm_test::runSql(newer, "PRAGMA user_version = 99"), "");

  const struct {
    std::string path;
    std::string message;
  } cases[] = {
      {text, "not an SQLite database"},
      {other, "an SQLite database of another kind"},
      {damaged, "damaged"},
      {newer, "newer plmimage (schema version 99"},
  };
  for (const auto& c : cases) {
    const std::string before = plm_test::fileBytes(c.path);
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
  EXPECT_FALSE(exists(dir.file("missing.db")));
  plm_test::writeBytes(dir.file("empty.db"), "");
  expectRefusal(dir.file("empty.db"), CatalogueAccess::kExisting, "empty");
  // Indexing makes an empty file a catalogue: it held nothing to lose.
  openSqliteCatalogue(dir.file("empty.db"), CatalogueAccess::kCreateOrUpdate);
  EXPECT_EQ(plm_test::sqlValue(dir.file("empty.db"), "PRAGMA user_version"),
            std::to_string(plm_catalogue::currentSchemaVersion()));
}

TEST(CatalogueFile, VersionOneOpensWithItsContent) {
  plm_test::TempDir dir;
  const std::string path = dir.file("v1.db");
  ASSERT_EQ(plm_test::runSql(path, plm_test::fileBytes(std::string(PLM_TEST_SOURCE_DIR) + "/fixtures/catalogue-v1.sql")),
            "");
  auto store = openSqliteCatalogue(path, CatalogueAccess::kExisting);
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
  EXPECT_EQ(matrix.value(0, 1), 0.25f);
  // The migrated file takes new records beside the old ones.
  plm_catalogue::ImageRecord record = sectionRecord("/shop/sections/plate.png", "0.5 0.25");
  record.colourSettingsKey = 1;
  record.signatureParametersKey = 1;
  store->beginBatch();
  store->putImage(record);
  store->commitBatch();
  EXPECT_EQ(store->imageCount(), 4u);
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
  record.hasSignature = false;
  store->putImage(record);
  store->commitBatch();
  EXPECT_EQ(plm_test::sqlValue(path, "SELECT count(*) FROM signatures"), "0");
  EXPECT_EQ(plm_test::sqlValue(path, "SELECT group_concat(name) FROM main_colours"), "red");
  EXPECT_EQ(plm_test::sqlValue(path, "PRAGMA integrity_check"), "ok");
  EXPECT_EQ(plm_test::sqlValue(path, "PRAGMA foreign_key_check"), "");
}

}  // namespace
