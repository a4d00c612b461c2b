#include "CatalogueSchema.h"

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <mutex>
#include <stdexcept>
#include <tuple>

namespace plm_catalogue {

namespace {

// Version 1: the images with their stamps, colours and signatures.
constexpr const char* kVersion1 = R"sql(
CREATE TABLE colour_settings (
  id INTEGER PRIMARY KEY,
  background TEXT NOT NULL,
  colour_table TEXT NOT NULL,
  colour_names TEXT NOT NULL,
  UNIQUE (background, colour_table));
CREATE TABLE signature_parameters (
  id INTEGER PRIMARY KEY,
  radial_order INTEGER NOT NULL,
  angular_order INTEGER NOT NULL,
  order_exponent REAL NOT NULL,
  UNIQUE (radial_order, angular_order, order_exponent));
CREATE TABLE images (
  id INTEGER PRIMARY KEY,
  path TEXT NOT NULL UNIQUE,
  size INTEGER NOT NULL,
  mtime_ns INTEGER NOT NULL,
  content_hash TEXT NOT NULL,
  width INTEGER,
  height INTEGER,
  pixels INTEGER,
  processed_pixels INTEGER,
  colour_settings_id INTEGER NOT NULL REFERENCES colour_settings(id),
  signature_parameters_id INTEGER NOT NULL REFERENCES signature_parameters(id));
CREATE TABLE main_colours (
  image_id INTEGER NOT NULL REFERENCES images(id) ON DELETE CASCADE,
  position INTEGER NOT NULL,
  name TEXT NOT NULL,
  percent INTEGER,
  PRIMARY KEY (image_id, position)) WITHOUT ROWID;
CREATE INDEX main_colours_by_share ON main_colours (name, percent);
CREATE TABLE colour_counts (
  image_id INTEGER NOT NULL REFERENCES images(id) ON DELETE CASCADE,
  name TEXT NOT NULL,
  count INTEGER NOT NULL,
  PRIMARY KEY (image_id, name)) WITHOUT ROWID;
CREATE TABLE signatures (
  image_id INTEGER PRIMARY KEY REFERENCES images(id) ON DELETE CASCADE,
  parameters_id INTEGER NOT NULL REFERENCES signature_parameters(id),
  text TEXT NOT NULL,
  vector BLOB NOT NULL);
CREATE INDEX signatures_by_parameters ON signatures (parameters_id);
)sql";

// Version 2: files that could not be read are remembered with the reason,
// so that an unchanged one is not read again on every run.
constexpr const char* kVersion2 = R"sql(
ALTER TABLE images ADD COLUMN error TEXT;
)sql";

// Version 3: the search descriptor of each section picture (see
// shapesearch/DescriptorBlob.h), which `similar` ranks: the magnitudes and
// the complex coefficients. Section pictures indexed before have none: their
// stamp and hash are cleared so that the next index run reads them again.
constexpr const char* kVersion3 = R"sql(
CREATE TABLE search_descriptors (
  image_id INTEGER PRIMARY KEY REFERENCES images(id) ON DELETE CASCADE,
  magnitudes BLOB NOT NULL,
  coefficients BLOB NOT NULL);
UPDATE images SET mtime_ns = -1, content_hash = '' WHERE id IN (SELECT image_id FROM signatures);
)sql";

// Version 4: search descriptors of radial order 6 and angular order 12
// (71 values) instead of 5 and 20 (99 values). Those of version 3 are
// dropped and their section pictures marked to be read again, as in
// version 3; until then `similar` ranks by the signatures. A picture may
// hold a descriptor and no signature (the Signature2D* variables refused
// when it was indexed): it is read again as well.
constexpr const char* kVersion4 = R"sql(
UPDATE images SET mtime_ns = -1, content_hash = ''
  WHERE id IN (SELECT image_id FROM signatures UNION SELECT image_id FROM search_descriptors);
DELETE FROM search_descriptors;
)sql";

// Version 5: a number the catalogue changes itself whenever what `similar`
// ranks may have changed (a picture added, removed, renamed, or its search
// descriptor or signature replaced), whichever program writes: the shape
// store beside the catalogue (ShapeStore.h) records the number it was built
// at and is used only while the catalogue still holds it. A random number
// rather than a count, so that a catalogue put back from a copy and changed
// again does not reach a number it held before with other content. The
// step finds its own table and triggers in place when a file's version was
// set back by hand, and keeps them.
constexpr const char* kVersion5 = R"sql(
CREATE TABLE IF NOT EXISTS search_revision (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  revision INTEGER NOT NULL);
INSERT OR REPLACE INTO search_revision (id, revision) VALUES (1, random());
CREATE TRIGGER IF NOT EXISTS search_revision_image_added AFTER INSERT ON images
  BEGIN UPDATE search_revision SET revision = random(); END;
CREATE TRIGGER IF NOT EXISTS search_revision_image_removed AFTER DELETE ON images
  BEGIN UPDATE search_revision SET revision = random(); END;
CREATE TRIGGER IF NOT EXISTS search_revision_image_renamed AFTER UPDATE OF path ON images
  BEGIN UPDATE search_revision SET revision = random(); END;
CREATE TRIGGER IF NOT EXISTS search_revision_descriptor_added AFTER INSERT ON search_descriptors
  BEGIN UPDATE search_revision SET revision = random(); END;
CREATE TRIGGER IF NOT EXISTS search_revision_descriptor_removed AFTER DELETE ON search_descriptors
  BEGIN UPDATE search_revision SET revision = random(); END;
CREATE TRIGGER IF NOT EXISTS search_revision_descriptor_changed AFTER UPDATE ON search_descriptors
  BEGIN UPDATE search_revision SET revision = random(); END;
CREATE TRIGGER IF NOT EXISTS search_revision_signature_added AFTER INSERT ON signatures
  BEGIN UPDATE search_revision SET revision = random(); END;
CREATE TRIGGER IF NOT EXISTS search_revision_signature_removed AFTER DELETE ON signatures
  BEGIN UPDATE search_revision SET revision = random(); END;
)sql";

// Version 6: what the context stage of `similar` reads. The outline
// descriptor of each section picture (shapesearch/OutlineBlob.h); each
// picture's nearest pictures by fused distance (ShapeNeighbours.h), kept
// by `index`; and the one row that says which search descriptors those lists
// were made for, so that lists left behind by a change are known as stale.
// Section pictures indexed before have no outline: they are marked to be read
// again, as in version 3.
constexpr const char* kVersion6 = R"sql(
CREATE TABLE outline_descriptors (
  image_id INTEGER PRIMARY KEY REFERENCES images(id) ON DELETE CASCADE,
  outline BLOB NOT NULL);
CREATE TABLE shape_neighbours (
  image_id INTEGER PRIMARY KEY REFERENCES images(id) ON DELETE CASCADE,
  neighbours BLOB NOT NULL);
CREATE TABLE shape_neighbour_state (
  id INTEGER PRIMARY KEY CHECK (id = 1),
  made_for TEXT NOT NULL);
UPDATE images SET mtime_ns = -1, content_hash = '' WHERE id IN (SELECT image_id FROM search_descriptors);
)sql";

}  // namespace

const std::vector<SchemaStep>& schemaSteps() {
  static const std::vector<SchemaStep> steps{{1, kVersion1}, {2, kVersion2}, {3, kVersion3},
                                             {4, kVersion4}, {5, kVersion5}, {6, kVersion6}};
  return steps;
}

int currentSchemaVersion() { return schemaSteps().back().version; }

bool SchemaObject::operator<(const SchemaObject& other) const {
  return std::tie(type, name, table, sql) < std::tie(other.type, other.name, other.table, other.sql);
}

bool SchemaObject::operator==(const SchemaObject& other) const {
  return type == other.type && name == other.name && table == other.table && sql == other.sql;
}

std::string normalisedSql(const std::string& sql) {
  std::string text;
  bool space = false;
  for (const char c : sql) {
    if (std::isspace(static_cast<unsigned char>(c))) {
      space = !text.empty();
      continue;
    }
    if (space) text += ' ';
    space = false;
    text += c;
  }
  return text;
}

namespace {

// The steps up to `version` run in a database in memory, and what they made.
std::vector<SchemaObject> objectsMadeBySteps(int version) {
  sqlite3* db = nullptr;
  struct Close {
    sqlite3*& db;
    ~Close() { sqlite3_close_v2(db); }
  } close{db};
  auto check = [&](int code, const char* doing) {
    if (code != SQLITE_OK)
      throw std::runtime_error(std::string("catalogue schema: ") + doing + ": " + sqlite3_errstr(code));
  };
  check(sqlite3_open_v2(":memory:", &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_MEMORY, nullptr), "cannot open");
  for (const SchemaStep& step : schemaSteps())
    if (step.version <= version) check(sqlite3_exec(db, step.sql, nullptr, nullptr, nullptr), "a step fails");
  sqlite3_stmt* select = nullptr;
  check(
      sqlite3_prepare_v2(db, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master", -1, &select, nullptr),
      "cannot list");
  std::vector<SchemaObject> objects;
  while (sqlite3_step(select) == SQLITE_ROW) {
    auto text = [&](int column) {
      const unsigned char* value = sqlite3_column_text(select, column);
      return value ? std::string(reinterpret_cast<const char*>(value)) : std::string();
    };
    objects.push_back({text(0), text(1), text(2), normalisedSql(text(3))});
  }
  sqlite3_finalize(select);
  std::sort(objects.begin(), objects.end());
  return objects;
}

}  // namespace

const std::vector<SchemaObject>& schemaObjectsOf(int version) {
  static std::mutex mutex;
  static std::map<int, std::vector<SchemaObject>> made;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = made.find(version);
  if (found == made.end()) found = made.emplace(version, objectsMadeBySteps(version)).first;
  return found->second;
}

}  // namespace plm_catalogue
