/*
 * Keeps a picture catalogue in one SQLite database file and answers the searches over it.
 * openSqliteCatalogue looks at the file's first bytes, opens a connection that suits the access
 * asked for, and has prepare compare the schema with the expected one, and migrate an older file,
 * before a store is handed out. Pictures are replaced whole by putImage, inside a transaction when
 * beginBatch has opened one, while the readers fill vectors or stream rows into the caller's
 * sinks. Statements that are run for one picture after another stay prepared in optional members;
 * the others are made per call. A counter raised by this store's writes to pictures and neighbour
 * lists, and by commits of other connections, lets a caller see that what it has read may have
 * changed.
 */
#include "SqliteCatalogueStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <limits>
#include <optional>
#include <sstream>
#include <unordered_map>
#include <unordered_set>

#include "CatalogueError.h"
#include "CatalogueSchema.h"
#include "DescriptorBlob.h"
#include "OutlineBlob.h"
#include "SignatureNumbers.h"
#include "SqliteHandles.h"

namespace plm_catalogue {

namespace {

constexpr char kSqliteHeader[] = "SQLite format 3";  // with its NUL: the first 16 bytes of every database
// sizeof counts the NUL, which strlen would not: 15 characters and the NUL make 16.
constexpr std::size_t kSqliteHeaderBytes = sizeof kSqliteHeader;

// What stands at a path before SQLite touches it. kMissing and kEmpty can become a new catalogue
// when the caller may create one; kSqlite goes on to prepare; the other two are refused.
enum class FileState { kMissing, kEmpty, kSqlite, kOther, kNotAFile };

// Follows symbolic links, as stat does, so a link to a database counts as the database. Any
// failure of stat gives kMissing, and a regular file that cannot be opened gives kOther.
FileState inspect(const std::string& path) {
  struct stat info;
  if (stat(path.c_str(), &info) != 0) return FileState::kMissing;
  if (!S_ISREG(info.st_mode)) return FileState::kNotAFile;
  // SQLite takes a file of no bytes for an empty database, so this state is kept apart from
  // kOther, which a header check alone would give.
  if (info.st_size == 0) return FileState::kEmpty;
  char header[kSqliteHeaderBytes] = {};
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) return FileState::kOther;
  const std::size_t got = std::fread(header, 1, sizeof header, file);
  std::fclose(file);
  // A file shorter than the header gives a short read; its length is tested first, so the zeros
  // left in the buffer are never compared as if they were read.
  return got == sizeof header && std::memcmp(header, kSqliteHeader, sizeof header) == 0 ? FileState::kSqlite
                                                                                        : FileState::kOther;
}

// file: URI of `path` opened as a file that does not change (no locks, no
// log): every byte but the unreserved ones percent-encoded.
std::string immutableUri(const std::string& path) {
  // "/a b.db" becomes "file:/a%20b.db?immutable=1". Unescaped, a '?' or '#' in the path would end
  // the file name early, and a '%' would be read as the start of an escape.
  std::string uri = "file:";
  // Room for '%', two hexadecimal digits and the NUL.
  char escaped[4];
  for (const char c : path) {
    // Where char is signed, a byte such as 0xC3 is negative: isalnum is not defined for it, and
    // printed it would be widened to FFFFFFC3 instead of C3.
    const unsigned char byte = static_cast<unsigned char>(c);
    if (std::isalnum(byte) || byte == '/' || byte == '-' || byte == '_' || byte == '.' || byte == '~') {
      uri += c;
    } else {
      std::snprintf(escaped, sizeof escaped, "%%%02X", byte);
      uri += escaped;
    }
  }
  return uri + "?immutable=1";
}

// {"red", "blue"} gives "red\nblue", with no newline at the end. colourNames splits the text at
// the newlines again, so a name must not contain one.
std::string joinLines(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text += (text.empty() ? "" : "\n") + name;
  return text;
}

// ?1, ?2, ?3: the radial order, the angular order, the order exponent.
void bindParameters(SqliteStatement& statement, const SignatureParameters& parameters) {
  statement.bind(1, static_cast<std::int64_t>(parameters.radialOrder));
  statement.bind(2, static_cast<std::int64_t>(parameters.angularOrder));
  // Widening a float to double is exact, so the same float gives the same double each time and the
  // equality tests in the queries can find it again.
  statement.bind(3, static_cast<double>(parameters.orderExponent));
}

// One connection to one catalogue file. A store is ready for use once prepare has returned true:
// the schema is then checked and current, and the triggers are switched on.
class SqliteCatalogueStore : public CatalogueStore {
 public:
  // Whether the store may write is read from the open flags themselves, so prepare cannot disagree
  // with the way the connection was opened.
  SqliteCatalogueStore(const std::string& path, int flags, const std::string& uri = std::string())
      : _db(path, flags, uri), _readOnly((flags & SQLITE_OPEN_READONLY) != 0) {}

  // Checks what the file is, then migrates it to the current version. A
  // store opened read-only is only checked: false when it would need
  // migrating.
  bool prepare(bool mayInitialise);

  const std::string& location() const override { return _db.path(); }

  std::int64_t colourSettingsKey(const ColourSettings& settings) override;
  std::int64_t signatureParametersKey(const SignatureParameters& parameters) override;
  std::vector<StoredFile> storedFiles() override;
  void beginBatch() override;
  void commitBatch() override;
  void putImage(const ImageRecord& record) override;
  void restamp(const FileStamp& file) override;
  void removeImage(const std::string& path) override;

  std::vector<std::string> colourNames() override;
  std::vector<ColourMatch> searchColours(const std::vector<ColourCriterion>& criteria, std::size_t top) override;
  std::vector<SignatureParameters> signatureParameterSets() override;
  bool storedSignature(const std::string& path, StoredSignature& signature) override;
  void readSignatures(const SignatureParameters& parameters, SignatureRowSink& sink) override;
  bool storedSearchDescriptor(const std::string& path, std::int64_t& imageKey,
                              plm_shapesearch::SearchDescriptor& descriptor) override;
  std::size_t readSearchDescriptors(plm_shapesearch::ShapeIndex& index, std::vector<std::int64_t>& imageKeys) override;
  std::size_t readSearchDescriptors(SearchDescriptorSink& sink) override;
  bool searchRevision(std::int64_t& revision) override;
  std::size_t sectionsWithoutSearchDescriptor() override;
  std::vector<StoredImage> storedImages(std::int64_t afterKey, std::size_t limit) override;
  bool storedImage(const std::string& path, StoredImage& image) override;
  std::vector<std::string> outlineBlobs(const std::vector<std::int64_t>& imageKeys) override;
  void readOutlineBlobs(const std::function<void(std::int64_t, const void*, std::size_t)>& each) override;
  std::vector<std::string> neighbourBlobs(const std::vector<std::int64_t>& imageKeys) override;
  std::vector<std::pair<std::int64_t, std::string>> allNeighbourBlobs() override;
  std::string neighboursMadeFor() override;
  void putNeighbourBlobs(const std::vector<std::pair<std::int64_t, std::string>>& lists,
                         const std::string& madeFor) override;
  std::vector<std::string> pathsOf(const std::vector<std::int64_t>& imageKeys) override;
  std::size_t imageCount() override;
  void readMainColours(MainColourSink& sink) override;
  bool shownImage(std::int64_t imageKey, ShownImage& image) override;
  std::uint64_t revision() override;

 private:
  std::vector<std::string> blobsByKey(std::optional<SqliteStatement>& slot, const char* sql,
                                      const std::vector<std::int64_t>& imageKeys);
  // For files that are not a catalogue in the form expected. prepare and checkSchema call it
  // before their first write, which is what makes the end of the message true.
  [[noreturn]] void refuse(const std::string& why) const {
    throw CatalogueError("'" + _db.path() + "' is not a plmimage catalogue: " + why + "; it is left as it is");
  }
  void refuseNewer(std::int64_t version) const;
  void checkSchema(std::int64_t version);
  // The images the statement selects (its columns those of kImageColumns),
  // with their colours and signatures.
  std::vector<StoredImage> imagesOf(SqliteStatement& select);
  void migrate(int fromVersion);
  // Prepares the statement at first use and hands it out reset on later ones. A filled slot
  // ignores `sql`, so a slot must be given the same text at every call.
  SqliteStatement& cached(std::optional<SqliteStatement>& slot, const char* sql) {
    if (!slot) slot.emplace(_db, sql);
    slot->reset();
    return *slot;
  }

  // Declared first and so destroyed last: the cached statements and an open batch are gone before
  // the connection they belong to is closed.
  SqliteDatabase _db;
  bool _readOnly;
  // SQLite's data_version moves with the commits of other connections
  // only; this store's own writes are counted here.
  std::int64_t _dataVersion = -1;
  // Only a change of the value means something, not its size: one putImage raises it by 2, once
  // itself and once through removeImage.
  std::uint64_t _revision = 0;
  // Set from beginBatch to commitBatch. putNeighbourBlobs looks at it to learn whether a
  // transaction is already open.
  std::optional<SqliteTransaction> _batch;
  // Filled by cached, one slot for one SQL text.
  std::optional<SqliteStatement> _deleteImage, _insertImage, _insertColour, _insertCount, _insertSignature,
      _insertSearchDescriptor, _insertOutline, _restamp, _selectOutline, _selectNeighbours;
};

// The checks run from the coarsest to the finest: whose database it is, whether its version is
// known here, whether its objects are the expected ones. False comes back only from a read-only
// store whose file is of an older version; other refusals throw.
bool SqliteCatalogueStore::prepare(bool mayInitialise) {
  // Reading the header page is the first thing SQLite does here; a damaged
  // file fails now, before anything is written.
  const std::int64_t application = _db.integerOf("PRAGMA application_id");
  const std::int64_t version = _db.integerOf("PRAGMA user_version");
  const std::int64_t objects = _db.integerOf("SELECT count(*) FROM sqlite_master");
  // A database just created has application_id 0 and no objects. That pair alone may be turned
  // into a catalogue, and only if mayInitialise; an id of 0 with tables present belongs to some
  // other program.
  if (application != kCatalogueApplicationId) {
    if (application != 0 || objects != 0) refuse("an SQLite database of another kind");
    if (!mayInitialise) refuse("an empty database");
  }
  // The version is judged before the objects, so that a catalogue of a newer plmimage is reported
  // as newer and not as holding objects foreign to its schema.
  refuseNewer(version);
  checkSchema(version);
  // Every trigger the file holds is now known to be one of its schema's own
  // (the search revision's): they run, as its writes need them to.
  sqlite3_db_config(_db.handle(), SQLITE_DBCONFIG_ENABLE_TRIGGER, 1, nullptr);
  // A read-only store leaves here, since the statements below set up writing and the switch of
  // journal mode changes the file itself.
  if (_readOnly) return version >= currentSchemaVersion();
  // SQLite leaves foreign keys unenforced unless each connection asks, and ignores the request
  // inside a transaction, so it comes before migrate and before any batch. Without it removeImage
  // would leave the colours and signatures of a deleted picture behind.
  _db.execute("PRAGMA foreign_keys = ON");
  // The cast cannot cut the number off: refuseNewer has let through nothing above
  // currentSchemaVersion.
  if (version < currentSchemaVersion()) migrate(static_cast<int>(version));
  // Write-ahead log: commits are atomic against a killed process, and with
  // synchronous NORMAL a power cut can lose only the last commits, never
  // the file's consistency.
  _db.execute("PRAGMA journal_mode = WAL");
  // The file remembers its journal mode, but this setting belongs to the connection and has to be
  // made at each open.
  _db.execute("PRAGMA synchronous = NORMAL");
  return true;
}

// What the file holds is what the steps up to its version make, and nothing
// else: a trigger or view of another's making (run on every write, or
// standing in for a table), a table missing or of another form, is refused
// before anything is written or read.
void SqliteCatalogueStore::checkSchema(std::int64_t version) {
  std::vector<SchemaObject> found;
  // The indexes SQLite makes itself for UNIQUE and PRIMARY KEY constraints have a NULL sql;
  // coalesce turns it into empty text, so that they are compared like the rest.
  SqliteStatement select(_db, "SELECT type, name, tbl_name, coalesce(sql, '') FROM sqlite_master");
  while (select.step()) {
    SchemaObject object{select.columnText(0), select.columnText(1), select.columnText(2),
                        normalisedSql(select.columnText(3))};
    // SQLite's statistics (ANALYZE) guide its planner only.
    if (object.type == "table" && object.name.compare(0, 11, "sqlite_stat") == 0) continue;
    found.push_back(std::move(object));
  }
  // sqlite_master lists objects in no order to rely on. Sorting lets the whole lists be compared
  // with == and single objects be looked up with binary_search, which needs `expected` sorted the
  // same way.
  std::sort(found.begin(), found.end());
  const std::vector<SchemaObject>& expected = schemaObjectsOf(static_cast<int>(version));
  if (found == expected) return;
  // Views and triggers first: they are what would stand in or act.
  for (const char* type : {"view", "trigger", "table", "index"})
    for (const SchemaObject& object : found)
      if (object.type == type && !std::binary_search(expected.begin(), expected.end(), object))
        refuse("it holds a " + object.type + " '" + object.name + "' that is not of its schema (version " +
               std::to_string(version) + ")");
  // Catches an object whose type is none of the four above; without this loop it would get past
  // both the others unrefused.
  for (const SchemaObject& object : found)
    if (!std::binary_search(expected.begin(), expected.end(), object))
      refuse("it holds " + object.type + " '" + object.name + "', which is not of its schema");
  // Every object found is an expected one by now, so what is left to explain the difference is an
  // object the file lacks.
  for (const SchemaObject& object : expected)
    if (!std::binary_search(found.begin(), found.end(), object))
      refuse("its " + object.type + " '" + object.name + "' is missing (schema version " + std::to_string(version) +
             ")");
}

// The current version itself passes. A file being migrated is tested twice, by prepare and again
// by migrate once it holds the transaction, as a newer plmimage may have been at work in between.
void SqliteCatalogueStore::refuseNewer(std::int64_t version) const {
  if (version > currentSchemaVersion())
    throw CatalogueError("catalogue '" + _db.path() + "' was made by a newer plmimage (schema version " +
                         std::to_string(version) + "; this one knows versions up to " +
                         std::to_string(currentSchemaVersion()) + ")");
}

// Runs the steps the file lacks and writes its id and version in one transaction. SQLite keeps
// both numbers in the database header, under the same transaction as the tables, so the version
// recorded and the tables present change together or not at all.
void SqliteCatalogueStore::migrate(int fromVersion) {
  SqliteTransaction transaction(_db);
  // Another run may have made or migrated the file while this one waited for
  // the lock: its steps must not run twice ("table ... already exists").
  if (_db.integerOf("PRAGMA application_id") == kCatalogueApplicationId) {
    const std::int64_t version = _db.integerOf("PRAGMA user_version");
    refuseNewer(version);
    // Leaves without a commit, which loses nothing: no statement has written yet in this
    // transaction.
    if (version >= currentSchemaVersion()) return;
    // prepare compared the objects with those of fromVersion. If another run has since moved the
    // file on to a version between that and the current one, the objects of that version have not
    // been checked yet.
    if (version != fromVersion) checkSchema(version);
    fromVersion = static_cast<int>(version);
  }
  // With fromVersion 2 the steps 1 and 2 are passed over and those from 3 on run, in the order
  // schemaSteps lists them.
  for (const SchemaStep& step : schemaSteps())
    if (step.version > fromVersion) _db.execute(step.sql);
  _db.execute("PRAGMA application_id = " + std::to_string(kCatalogueApplicationId));
  _db.execute("PRAGMA user_version = " + std::to_string(currentSchemaVersion()));
  transaction.commit();
}

// Gives the id of the settings, storing them first if they are new. The id is looked up after the
// insert and not taken from the last rowid, which an insert that did nothing leaves at an older
// row.
std::int64_t SqliteCatalogueStore::colourSettingsKey(const ColourSettings& settings) {
  // The conflict is on background and table alone: settings that differ only in their names get
  // the row already there, and that row keeps the names it was first stored with.
  SqliteStatement insert(_db,
                         "INSERT INTO colour_settings (background, colour_table, colour_names) VALUES (?1, ?2, ?3) "
                         "ON CONFLICT (background, colour_table) DO NOTHING");
  insert.bind(1, settings.background);
  insert.bind(2, settings.table);
  insert.bind(3, joinLines(settings.names));
  insert.step();
  SqliteStatement select(_db, "SELECT id FROM colour_settings WHERE background = ?1 AND colour_table = ?2");
  select.bind(1, settings.background);
  select.bind(2, settings.table);
  // A row is there by now, made by the insert just above or by an earlier call.
  select.step();
  return select.columnInteger(0);
}

// Insert if new, then look up, as for the colour settings.
std::int64_t SqliteCatalogueStore::signatureParametersKey(const SignatureParameters& parameters) {
  SqliteStatement insert(_db,
                         "INSERT INTO signature_parameters (radial_order, angular_order, order_exponent) "
                         "VALUES (?1, ?2, ?3) ON CONFLICT DO NOTHING");
  SqliteStatement select(_db,
                         "SELECT id FROM signature_parameters WHERE radial_order = ?1 AND angular_order = ?2 AND "
                         "order_exponent = ?3");
  // ?1 to ?3 mean the same in both statements, so one loop binds them; a parameter order changed
  // in one has to be changed in the other.
  for (SqliteStatement* statement : {&insert, &select}) bindParameters(*statement, parameters);
  insert.step();
  select.step();
  return select.columnInteger(0);
}

// Lists failed pictures too, with their error text. The outer join keeps pictures that have no
// search descriptor: `stale` is NULL for them, which CASE does not take for true, so their stamp
// and hash come out as stored. One with a descriptor of the wrong length comes out with the time
// -1 and an empty hash.
std::vector<StoredFile> SqliteCatalogueStore::storedFiles() {
  std::vector<StoredFile> files;
  // A search descriptor of another length (stored by a build with other
  // orders) is left out of every ranking; its picture gets no stamp and no
  // hash here, so that the next index run reads it again.
  SqliteStatement select(_db,
                         "SELECT i.path, i.size, CASE WHEN d.stale THEN -1 ELSE i.mtime_ns END, "
                         "CASE WHEN d.stale THEN '' ELSE i.content_hash END, i.colour_settings_id, "
                         "i.signature_parameters_id, coalesce(i.error, '') FROM images i LEFT JOIN (SELECT image_id, "
                         "length(magnitudes) != ?1 OR length(coefficients) != ?2 AS stale FROM search_descriptors) d "
                         "ON d.image_id = i.id");
  // The blob lengths this build writes; a descriptor that differs in either one counts as stale.
  select.bind(1, static_cast<std::int64_t>(plm_shapesearch::kMagnitudesBlobBytes));
  select.bind(2, static_cast<std::int64_t>(plm_shapesearch::kCoefficientsBlobBytes));
  while (select.step()) {
    StoredFile file;
    file.file.path = select.columnText(0);
    file.file.size = select.columnInteger(1);
    file.file.modifiedNs = select.columnInteger(2);
    file.contentHash = select.columnText(3);
    file.colourSettingsKey = select.columnInteger(4);
    file.signatureParametersKey = select.columnInteger(5);
    file.error = select.columnText(6);
    files.push_back(std::move(file));
  }
  return files;
}

// A second call while a batch is open changes nothing: batches do not nest, and the first
// commitBatch ends the one there is.
void SqliteCatalogueStore::beginBatch() {
  if (!_batch) _batch.emplace(_db);
}

// Does nothing without an open batch, so it may be called at the end whether or not one was begun.
void SqliteCatalogueStore::commitBatch() {
  if (!_batch) return;
  // Committed before _batch is cleared; if the commit throws, the batch still counts as open.
  _batch->commit();
  _batch.reset();
}

// Replaces all that is stored for the picture's path. It opens no transaction of its own: outside
// a batch SQLite commits each statement by itself, and only a batch keeps the picture's row and
// its colours, signature and descriptors together.
void SqliteCatalogueStore::putImage(const ImageRecord& record) {
  ++_revision;
  // Deleting first takes the old colours and signature with it (cascade).
  removeImage(record.file.path);
  SqliteStatement& insert = cached(
      _insertImage,
      "INSERT INTO images (path, size, mtime_ns, content_hash, width, height, pixels, processed_pixels, "
      "colour_settings_id, signature_parameters_id, error) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11)");
  insert.bind(1, record.file.path);
  insert.bind(2, record.file.size);
  insert.bind(3, record.file.modifiedNs);
  insert.bind(4, record.contentHash);
  // An empty error text means the picture was read. A failed one gets its row in images, so that
  // storedFiles knows it, but no rows in the other tables.
  const bool ok = record.error.empty();
  // For a failed picture the measures stay unbound and are stored as NULL, which the readers turn
  // into 0. That counts on the statement's reset having dropped the values bound for the picture
  // before.
  if (ok) {
    insert.bind(5, static_cast<std::int64_t>(record.width));
    insert.bind(6, static_cast<std::int64_t>(record.height));
    insert.bind(7, static_cast<std::int64_t>(record.pixels));
    insert.bind(8, static_cast<std::int64_t>(record.processedPixels));
  }
  // Bound for a failed picture as well, so that storedFiles can say which settings and parameters
  // it was tried with.
  insert.bind(9, record.colourSettingsKey);
  insert.bind(10, record.signatureParametersKey);
  // NULL, not empty text, marks a picture without error: searchColours and readMainColours choose
  // by `error IS NULL`.
  if (!ok) insert.bind(11, record.error);
  insert.step();
  // Has to be read before the inserts below, each of which may move the connection's last rowid on
  // to a row of its own table.
  const std::int64_t id = sqlite3_last_insert_rowid(_db.handle());
  if (!ok) return;

  SqliteStatement& colour =
      cached(_insertColour, "INSERT INTO main_colours (image_id, position, name, percent) VALUES (?1, ?2, ?3, ?4)");
  // The index is stored as the position, and imagesOf, readMainColours and shownImage sort by it,
  // so the colours come back in the order given here.
  for (std::size_t i = 0; i < record.mainColours.size(); ++i) {
    colour.reset();
    colour.bind(1, id);
    colour.bind(2, static_cast<std::int64_t>(i));
    colour.bind(3, record.mainColours[i].name);
    // A colour without a share is stored with NULL, not 0, and imagesOf and shownImage keep the
    // two apart by asking columnIsNull.
    if (record.mainColours[i].percent) colour.bind(4, static_cast<std::int64_t>(*record.mainColours[i].percent));
    colour.step();
  }
  SqliteStatement& count =
      cached(_insertCount, "INSERT INTO colour_counts (image_id, name, count) VALUES (?1, ?2, ?3)");
  for (const ColourCount& c : record.colourCounts) {
    count.reset();
    count.bind(1, id);
    count.bind(2, c.name);
    count.bind(3, c.count);
    count.step();
  }
  // The signature is kept in two forms: the text, which storedSignature and imagesOf read, and the
  // floats, which readSignatures hands to a scan.
  if (record.hasSignature) {
    SqliteStatement& signature = cached(
        _insertSignature, "INSERT INTO signatures (image_id, parameters_id, text, vector) VALUES (?1, ?2, ?3, ?4)");
    signature.bind(1, id);
    signature.bind(2, record.signatureParametersKey);
    signature.bind(3, record.signatureText);
    // The floats go in as they lie in memory, and readSignatures copies them out the same way. The
    // byte count is all that tells their number: 20 floats of 4 bytes make 80.
    signature.bindBlob(4, record.signatureValues.data(), record.signatureValues.size() * sizeof(float));
    signature.step();
  }
  if (record.hasSearchDescriptor) {
    SqliteStatement& search =
        cached(_insertSearchDescriptor,
               "INSERT INTO search_descriptors (image_id, magnitudes, coefficients) VALUES (?1, ?2, ?3)");
    // Kept in named strings, so that the bytes are still there when the statement runs.
    const std::string magnitudes = plm_shapesearch::magnitudesBlob(record.searchDescriptor);
    const std::string coefficients = plm_shapesearch::coefficientsBlob(record.searchDescriptor);
    search.bind(1, id);
    search.bindBlob(2, magnitudes.data(), magnitudes.size());
    search.bindBlob(3, coefficients.data(), coefficients.size());
    search.step();
  }
  if (record.hasOutline) {
    SqliteStatement& outline =
        cached(_insertOutline, "INSERT INTO outline_descriptors (image_id, outline) VALUES (?1, ?2)");
    const std::string bytes = plm_shapesearch::outlineBlob(record.outline);
    outline.bind(1, id);
    outline.bindBlob(2, bytes.data(), bytes.size());
    outline.step();
  }
}

// Changes size and time only; hash, colours and signature stay as they are. A path not in the
// catalogue matches no row, which is no error, but the revision moves all the same.
void SqliteCatalogueStore::restamp(const FileStamp& file) {
  ++_revision;
  SqliteStatement& update = cached(_restamp, "UPDATE images SET size = ?2, mtime_ns = ?3 WHERE path = ?1");
  update.bind(1, file.path);
  update.bind(2, file.size);
  update.bind(3, file.modifiedNs);
  update.step();
}

// The rows of other tables that belong to the picture go by cascade, which needs the foreign_keys
// setting made in prepare. A path not stored deletes nothing; putImage relies on that for new
// pictures.
void SqliteCatalogueStore::removeImage(const std::string& path) {
  ++_revision;
  SqliteStatement& remove = cached(_deleteImage, "DELETE FROM images WHERE path = ?1");
  remove.bind(1, path);
  remove.step();
}

// Reads only the settings that some picture still refers to. Lists "red\nblue" and "blue\ngreen"
// give red, blue, green.
std::vector<std::string> SqliteCatalogueStore::colourNames() {
  std::vector<std::string> names;
  // Each name once, in the order first met, however many there are.
  std::unordered_set<std::string> seen;
  SqliteStatement select(_db,
                         "SELECT colour_names FROM colour_settings WHERE id IN "
                         "(SELECT DISTINCT colour_settings_id FROM images) ORDER BY id");
  while (select.step()) {
    std::istringstream lines(select.columnText(0));
    std::string name;
    while (std::getline(lines, name))
      if (seen.insert(name).second) names.push_back(name);
  }
  return names;
}

// Builds one query in which criterion k has its own alias mk of main_colours. A picture must meet
// all the criteria; the result carries its shares in the order of the criteria.
std::vector<ColourMatch> SqliteCatalogueStore::searchColours(const std::vector<ColourCriterion>& criteria,
                                                             std::size_t top) {
  // The ORDER BY below names m0, which exists only if there is a first criterion.
  if (criteria.empty()) return {};
  // One join per criterion. A share of 0 is met by every image, also by
  // those where the name is no main colour at all: an outer join then.
  std::string shares;
  std::string joins;
  std::string conditions = "i.error IS NULL";
  for (std::size_t k = 0; k < criteria.size(); ++k) {
    const std::string alias = "m" + std::to_string(k);
    // Criterion 0 takes ?1 and ?2, criterion 1 takes ?3 and ?4. The colour names are bound, so the
    // SQL text holds nothing but generated aliases and numbers.
    const std::string name = "?" + std::to_string(2 * k + 1);
    const std::string atLeast = "?" + std::to_string(2 * k + 2);
    shares += ", coalesce(" + alias + ".percent, 0)";
    // For "red at least 30, blue at least 0", red is an inner join, which drops pictures without
    // red, and blue an outer one: a picture without blue has NULL there, read as 0, and 0 >= 0
    // holds.
    joins += std::string(criteria[k].atLeast > 0 ? " JOIN" : " LEFT JOIN") + " main_colours " + alias + " ON " + alias +
             ".image_id = i.id AND " + alias + ".name = " + name;
    // A main colour stored without a share counts as 0 as well, so it meets a criterion of 0 and
    // no higher one.
    conditions += " AND coalesce(" + alias + ".percent, 0) >= " + atLeast;
  }
  // Only the first criterion's share decides the order, largest first; the path settles ties,
  // which also makes it definite what a LIMIT cuts off.
  std::string sql = "SELECT i.path" + shares + " FROM images i" + joins + " WHERE " + conditions +
                    " ORDER BY coalesce(m0.percent, 0) DESC, i.path";
  // SQLite's integers end at 2^63 - 1; a limit beyond them is beyond any
  // number of rows too.
  if (top > 0 && top <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    sql += " LIMIT " + std::to_string(top);
  SqliteStatement select(_db, sql);
  for (std::size_t k = 0; k < criteria.size(); ++k) {
    select.bind(static_cast<int>(2 * k + 1), criteria[k].name);
    select.bind(static_cast<int>(2 * k + 2), static_cast<std::int64_t>(criteria[k].atLeast));
  }
  std::vector<ColourMatch> matches;
  while (select.step()) {
    ColourMatch match;
    match.path = select.columnText(0);
    // Column 0 is the path, so the share of criterion k stands in column k + 1.
    for (std::size_t k = 0; k < criteria.size(); ++k)
      match.shares.push_back(static_cast<int>(select.columnInteger(static_cast<int>(k + 1))));
    matches.push_back(std::move(match));
  }
  return matches;
}

// Parameters no stored signature uses are left out, such as those known only from pictures that
// failed.
std::vector<SignatureParameters> SqliteCatalogueStore::signatureParameterSets() {
  std::vector<SignatureParameters> sets;
  SqliteStatement select(_db,
                         "SELECT radial_order, angular_order, order_exponent FROM signature_parameters WHERE id IN "
                         "(SELECT DISTINCT parameters_id FROM signatures) ORDER BY id");
  while (select.step()) {
    SignatureParameters parameters;
    parameters.radialOrder = static_cast<int>(select.columnInteger(0));
    parameters.angularOrder = static_cast<int>(select.columnInteger(1));
    // The stored double came from a float, so narrowing it gives back that very float.
    parameters.orderExponent = static_cast<float>(select.columnDouble(2));
    sets.push_back(parameters);
  }
  return sets;
}

// False means either that the path is unknown or that its picture has no signature; `signature` is
// then untouched.
bool SqliteCatalogueStore::storedSignature(const std::string& path, StoredSignature& signature) {
  SqliteStatement select(_db,
                         "SELECT s.image_id, p.radial_order, p.angular_order, p.order_exponent, s.text "
                         "FROM images i JOIN signatures s ON s.image_id = i.id "
                         "JOIN signature_parameters p ON p.id = s.parameters_id WHERE i.path = ?1");
  select.bind(1, path);
  if (!select.step()) return false;
  signature.imageKey = select.columnInteger(0);
  signature.parameters.radialOrder = static_cast<int>(select.columnInteger(1));
  signature.parameters.angularOrder = static_cast<int>(select.columnInteger(2));
  signature.parameters.orderExponent = static_cast<float>(select.columnDouble(3));
  signature.text = select.columnText(4);
  return true;
}

// Two passes over the signatures made with these parameters: the first finds the most frequent
// blob length, the second hands over the rows of that length and reports the others by key. Rows
// come in no set order.
void SqliteCatalogueStore::readSignatures(const SignatureParameters& parameters, SignatureRowSink& sink) {
  SqliteStatement count(_db,
                        "SELECT length(s.vector), count(*) FROM signatures s "
                        "JOIN signature_parameters p ON p.id = s.parameters_id "
                        "WHERE p.radial_order = ?1 AND p.angular_order = ?2 AND p.order_exponent = ?3 "
                        "GROUP BY length(s.vector)");
  SqliteStatement select(_db,
                         "SELECT s.image_id, s.vector FROM signatures s "
                         "JOIN signature_parameters p ON p.id = s.parameters_id "
                         "WHERE p.radial_order = ?1 AND p.angular_order = ?2 AND p.order_exponent = ?3");
  for (SqliteStatement* statement : {&count, &select}) bindParameters(*statement, parameters);
  // The length most signatures have is theirs: one stored otherwise (the
  // first, say) must not decide the others' fate, nor what is reserved.
  std::size_t usualBytes = 0;
  std::size_t usualCount = 0;
  while (count.step()) {
    const auto bytes = static_cast<std::size_t>(count.columnInteger(0));
    const auto rows = static_cast<std::size_t>(count.columnInteger(1));
    // With 99 vectors of 80 bytes and one of 64, usualBytes ends at 80 and usualCount at 99, and
    // the odd one is reported as unusable. Empty blobs and lengths that are no whole number of
    // floats cannot win, however frequent; if nothing wins, usualBytes stays 0 and no row is
    // handed on.
    if (bytes > 0 && bytes % sizeof(float) == 0 && rows > usualCount) {
      usualBytes = bytes;
      usualCount = rows;
    }
  }
  sink.reserve(usualCount);
  std::vector<float> values;
  while (select.step()) {
    std::size_t bytes = 0;
    const void* blob = select.columnBlob(1, bytes);
    const std::int64_t key = select.columnInteger(0);
    // Sized before the checks but filled only after them; a length that is no multiple of a float
    // is rounded down here and then refused by the comparison with usualBytes.
    values.resize(bytes / sizeof(float));
    if (bytes != usualBytes || !blob) {
      sink.unusable(key);
      continue;
    }
    // Copied rather than read in place, since a blob's address need not be aligned for a float.
    std::memcpy(values.data(), blob, bytes);
    // One NaN or infinity would spoil any distance summed over the row, so the whole row is
    // refused.
    if (!std::all_of(values.begin(), values.end(), [](float v) { return std::isfinite(v); })) {
      sink.unusable(key);
      continue;
    }
    // `values` is overwritten by the next row, so a sink must copy what it wants to keep.
    sink.row(key, values.data(), values.size());
  }
}

// False also when the stored blobs do not make a descriptor, so a true result comes with one that
// can be used. imageKey is set only then.
bool SqliteCatalogueStore::storedSearchDescriptor(const std::string& path, std::int64_t& imageKey,
                                                  plm_shapesearch::SearchDescriptor& descriptor) {
  SqliteStatement select(_db,
                         "SELECT d.image_id, d.magnitudes, d.coefficients FROM images i "
                         "JOIN search_descriptors d ON d.image_id = i.id WHERE i.path = ?1");
  select.bind(1, path);
  if (!select.step()) return false;
  std::size_t magnitudeBytes = 0;
  std::size_t coefficientBytes = 0;
  const void* magnitudes = select.columnBlob(1, magnitudeBytes);
  const void* coefficients = select.columnBlob(2, coefficientBytes);
  if (!plm_shapesearch::descriptorFromBlobs(magnitudes, magnitudeBytes, coefficients, coefficientBytes, descriptor))
    return false;
  imageKey = select.columnInteger(0);
  return true;
}

// Fills an index by way of the sink form below. The count returned adds up the descriptors that
// could not be decoded and those the index would not take.
std::size_t SqliteCatalogueStore::readSearchDescriptors(plm_shapesearch::ShapeIndex& index,
                                                        std::vector<std::int64_t>& imageKeys) {
  struct IndexSink : SearchDescriptorSink {
    plm_shapesearch::ShapeIndex& index;
    std::vector<std::int64_t>& keys;
    std::size_t refused = 0;
    IndexSink(plm_shapesearch::ShapeIndex& i, std::vector<std::int64_t>& k) : index(i), keys(k) {}
    void reserve(std::size_t descriptors) override { index.reserve(descriptors); }
    // The key is noted only when the index has taken the descriptor, so each key added stands for
    // one accepted descriptor, in the same order.
    void descriptor(std::int64_t imageKey, const plm_shapesearch::SearchDescriptor& descriptor) override {
      if (index.add(descriptor))
        keys.push_back(imageKey);
      else
        ++refused;
    }
  } sink(index, imageKeys);
  return readSearchDescriptors(sink) + sink.refused;
}

std::size_t SqliteCatalogueStore::readSearchDescriptors(SearchDescriptorSink& sink) {
  // An upper bound: rows whose blobs turn out unusable are counted here too.
  sink.reserve(static_cast<std::size_t>(_db.integerOf("SELECT count(*) FROM search_descriptors")));
  // By path, so that equal distances rank as the folder form ranks them.
  SqliteStatement select(_db,
                         "SELECT d.image_id, d.magnitudes, d.coefficients FROM search_descriptors d "
                         "JOIN images i ON i.id = d.image_id ORDER BY i.path");
  std::size_t unusable = 0;
  // One object serves for all rows, so a sink must copy what it keeps beyond the call.
  plm_shapesearch::SearchDescriptor descriptor;
  while (select.step()) {
    std::size_t magnitudeBytes = 0;
    std::size_t coefficientBytes = 0;
    const void* magnitudes = select.columnBlob(1, magnitudeBytes);
    const void* coefficients = select.columnBlob(2, coefficientBytes);
    if (!plm_shapesearch::descriptorFromBlobs(magnitudes, magnitudeBytes, coefficients, coefficientBytes, descriptor)) {
      ++unusable;
      continue;
    }
    sink.descriptor(select.columnInteger(0), descriptor);
  }
  return unusable;
}

// Reads a number kept in the file, unlike revision(), whose counter starts anew with each store.
// The table is looked for first because a query on a missing table is an error, not an empty
// result.
bool SqliteCatalogueStore::searchRevision(std::int64_t& revision) {
  if (_db.integerOf("SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'search_revision'") == 0)
    return false;
  revision = _db.integerOf("SELECT revision FROM search_revision WHERE id = 1");
  return true;
}

// A picture with a signature counts as a section. A descriptor of the wrong length still counts as
// present here; storedFiles is what brings such pictures up for reading again.
std::size_t SqliteCatalogueStore::sectionsWithoutSearchDescriptor() {
  return static_cast<std::size_t>(
      _db.integerOf("SELECT count(*) FROM signatures WHERE image_id NOT IN (SELECT image_id FROM search_descriptors)"));
}

namespace {

// imagesOf reads these columns by position, 0 to 11, so the two must change together. The space at
// the end lets a WHERE clause be joined on.
constexpr const char* kImageColumns =
    "SELECT id, path, size, mtime_ns, content_hash, colour_settings_id, signature_parameters_id, coalesce(error, ''), "
    "coalesce(width, 0), coalesce(height, 0), coalesce(pixels, 0), coalesce(processed_pixels, 0) FROM images ";

}  // namespace

// Reads the pictures first, then fetches the rows of three other tables in one query each, instead
// of three queries for every picture. Search descriptors and outlines are not filled in. `select`
// must give its rows by ascending key, as the first and last mark the range.
std::vector<StoredImage> SqliteCatalogueStore::imagesOf(SqliteStatement& select) {
  std::vector<StoredImage> images;
  while (select.step()) {
    StoredImage image;
    image.key = select.columnInteger(0);
    ImageRecord& record = image.record;
    record.file.path = select.columnText(1);
    record.file.size = select.columnInteger(2);
    record.file.modifiedNs = select.columnInteger(3);
    record.contentHash = select.columnText(4);
    record.colourSettingsKey = select.columnInteger(5);
    record.signatureParametersKey = select.columnInteger(6);
    record.error = select.columnText(7);
    record.width = static_cast<int>(select.columnInteger(8));
    record.height = static_cast<int>(select.columnInteger(9));
    record.pixels = static_cast<int>(select.columnInteger(10));
    record.processedPixels = static_cast<int>(select.columnInteger(11));
    images.push_back(std::move(image));
  }
  // front and back below need at least one picture.
  if (images.empty()) return images;
  // The images come by key: their rows in the other tables lie in one key range.
  std::unordered_map<std::int64_t, ImageRecord*> byKey;
  // The pointers stay good because `images` does not grow from here on.
  for (StoredImage& image : images) byKey.emplace(image.key, &image.record);
  const std::int64_t first = images.front().key;
  const std::int64_t last = images.back().key;
  SqliteStatement colours(_db,
                          "SELECT image_id, name, percent FROM main_colours WHERE image_id BETWEEN ?1 AND ?2 "
                          "ORDER BY image_id, position");
  colours.bind(1, first);
  colours.bind(2, last);
  while (colours.step()) {
    const auto found = byKey.find(colours.columnInteger(0));
    // The range may cover keys that were not selected: with pictures 3 and 7, a row of picture 5
    // is read and passed over.
    if (found == byKey.end()) continue;
    plm_toolkit::MainColour share;
    share.name = colours.columnText(1);
    if (!colours.columnIsNull(2)) share.percent = static_cast<int>(colours.columnInteger(2));
    found->second->mainColours.push_back(std::move(share));
  }
  SqliteStatement counts(_db, "SELECT image_id, name, count FROM colour_counts WHERE image_id BETWEEN ?1 AND ?2");
  counts.bind(1, first);
  counts.bind(2, last);
  while (counts.step()) {
    const auto found = byKey.find(counts.columnInteger(0));
    if (found != byKey.end()) found->second->colourCounts.push_back({counts.columnText(1), counts.columnInteger(2)});
  }
  SqliteStatement signatures(_db, "SELECT image_id, text FROM signatures WHERE image_id BETWEEN ?1 AND ?2");
  signatures.bind(1, first);
  signatures.bind(2, last);
  while (signatures.step()) {
    const auto found = byKey.find(signatures.columnInteger(0));
    if (found == byKey.end()) continue;
    found->second->hasSignature = true;
    found->second->signatureText = signatures.columnText(1);
    // The floats are made again from the text, not read from the stored vector.
    found->second->signatureValues = signatureFloats(found->second->signatureText);
  }
  return images;
}

// For paging: the last key of one page is passed as afterKey for the next. Pages go by key and not
// by offset, so a removal between two calls makes no picture be skipped.
std::vector<StoredImage> SqliteCatalogueStore::storedImages(std::int64_t afterKey, std::size_t limit) {
  SqliteStatement select(_db, std::string(kImageColumns) + "WHERE id > ?1 ORDER BY id LIMIT ?2");
  select.bind(1, afterKey);
  // SQLite reads a negative LIMIT as no limit, which is what a larger number would turn into when
  // cast.
  select.bind(2, static_cast<std::int64_t>(std::min<std::size_t>(limit, INT64_MAX)));
  return imagesOf(select);
}

// `image` is left untouched when the path is not in the catalogue.
bool SqliteCatalogueStore::storedImage(const std::string& path, StoredImage& image) {
  SqliteStatement select(_db, std::string(kImageColumns) + "WHERE path = ?1");
  select.bind(1, path);
  std::vector<StoredImage> found = imagesOf(select);
  if (found.empty()) return false;
  image = std::move(found.front());
  return true;
}

// One blob for each key, in the order of the keys: for 5, 9, 5 with no row for 9 the result is a
// blob, an empty string, and the first blob again. Callers can therefore pair the two lists by
// index.
std::vector<std::string> SqliteCatalogueStore::blobsByKey(std::optional<SqliteStatement>& slot, const char* sql,
                                                          const std::vector<std::int64_t>& imageKeys) {
  std::vector<std::string> blobs;
  blobs.reserve(imageKeys.size());
  SqliteStatement& select = cached(slot, sql);
  for (std::int64_t key : imageKeys) {
    select.reset();
    select.bind(1, key);
    std::string blob;
    if (select.step()) {
      std::size_t bytes = 0;
      const void* data = select.columnBlob(0, bytes);
      // A NULL or empty blob has no address to copy from and is left as an empty string, the same
      // as a missing row.
      if (data) blob.assign(static_cast<const char*>(data), bytes);
    }
    blobs.push_back(std::move(blob));
  }
  // A statement left stepped holds its read transaction open, and with it
  // the connection's view of the file: what other processes commit after
  // would go unseen (revision() included).
  select.reset();
  return blobs;
}

std::vector<std::string> SqliteCatalogueStore::outlineBlobs(const std::vector<std::int64_t>& imageKeys) {
  return blobsByKey(_selectOutline, "SELECT outline FROM outline_descriptors WHERE image_id = ?1", imageKeys);
}

// `each` gets SQLite's own memory, which lasts until the next step: the pointer must not be kept
// after the call. A blob without data comes as null with length 0.
void SqliteCatalogueStore::readOutlineBlobs(const std::function<void(std::int64_t, const void*, std::size_t)>& each) {
  SqliteStatement select(_db, "SELECT image_id, outline FROM outline_descriptors ORDER BY image_id");
  while (select.step()) {
    std::size_t bytes = 0;
    const void* data = select.columnBlob(1, bytes);
    each(select.columnInteger(0), data, data ? bytes : 0);
  }
}

std::vector<std::string> SqliteCatalogueStore::neighbourBlobs(const std::vector<std::int64_t>& imageKeys) {
  return blobsByKey(_selectNeighbours, "SELECT neighbours FROM shape_neighbours WHERE image_id = ?1", imageKeys);
}

std::vector<std::pair<std::int64_t, std::string>> SqliteCatalogueStore::allNeighbourBlobs() {
  std::vector<std::pair<std::int64_t, std::string>> lists;
  SqliteStatement select(_db, "SELECT image_id, neighbours FROM shape_neighbours");
  while (select.step()) {
    std::size_t bytes = 0;
    const void* data = select.columnBlob(1, bytes);
    // A std::string must not be built from a null pointer, which is what SQLite gives for an empty
    // or NULL blob.
    lists.emplace_back(select.columnInteger(0), data ? std::string(static_cast<const char*>(data), bytes) : "");
  }
  return lists;
}

// Empty text if no neighbour lists have been recorded yet.
std::string SqliteCatalogueStore::neighboursMadeFor() {
  SqliteStatement select(_db, "SELECT made_for FROM shape_neighbour_state WHERE id = 1");
  return select.step() ? select.columnText(0) : std::string();
}

// Adds or replaces the lists given and leaves those of other pictures alone, then records what
// they were made for.
void SqliteCatalogueStore::putNeighbourBlobs(const std::vector<std::pair<std::int64_t, std::string>>& lists,
                                             const std::string& madeFor) {
  ++_revision;
  std::optional<SqliteTransaction> own;
  // SQLite cannot begin a transaction within another. Inside a batch the lists therefore wait for
  // commitBatch; outside one they get a transaction of their own.
  if (!_batch) own.emplace(_db);
  // Only lists of images still there: a list is a row of its image.
  SqliteStatement put(_db,
                      "INSERT INTO shape_neighbours (image_id, neighbours) SELECT ?1, ?2 WHERE EXISTS "
                      "(SELECT 1 FROM images WHERE id = ?1) ON CONFLICT (image_id) DO UPDATE SET neighbours = "
                      "excluded.neighbours");
  for (const auto& [key, blob] : lists) {
    put.reset();
    put.bind(1, key);
    put.bindBlob(2, blob.data(), blob.size());
    put.step();
  }
  // Written in the same transaction as the lists, so that the mark is not stored without the lists
  // it speaks for. The fixed id 1 keeps the table at a single row.
  SqliteStatement state(_db,
                        "INSERT INTO shape_neighbour_state (id, made_for) VALUES (1, ?1) "
                        "ON CONFLICT (id) DO UPDATE SET made_for = excluded.made_for");
  state.bind(1, madeFor);
  state.step();
  if (own) own->commit();
}

// One path for each key and in the same order, empty for a picture no longer there; findSimilar
// pairs keys and paths by index.
std::vector<std::string> SqliteCatalogueStore::pathsOf(const std::vector<std::int64_t>& imageKeys) {
  std::vector<std::string> paths;
  paths.reserve(imageKeys.size());
  SqliteStatement select(_db, "SELECT path FROM images WHERE id = ?1");
  for (std::int64_t key : imageKeys) {
    select.reset();
    select.bind(1, key);
    paths.push_back(select.step() ? select.columnText(0) : std::string());
  }
  return paths;
}

// Pictures that failed are counted too, unlike in readMainColours.
std::size_t SqliteCatalogueStore::imageCount() {
  return static_cast<std::size_t>(_db.integerOf("SELECT count(*) FROM images"));
}

// Gives one call of row for each main colour, pictures by path and colours by position. The outer
// join yields a single row with a null name for a picture without main colours, so the sink hears
// of that one too.
void SqliteCatalogueStore::readMainColours(MainColourSink& sink) {
  sink.reserve(static_cast<std::size_t>(_db.integerOf("SELECT count(*) FROM images WHERE error IS NULL")));
  SqliteStatement select(_db,
                         "SELECT i.id, m.name, m.percent FROM images i LEFT JOIN main_colours m ON m.image_id = i.id "
                         "WHERE i.error IS NULL ORDER BY i.path, m.position");
  while (select.step()) {
    const bool named = !select.columnIsNull(1);
    const std::string name = named ? select.columnText(1) : std::string();
    const std::optional<int> percent =
        select.columnIsNull(2) ? std::nullopt : std::optional<int>(static_cast<int>(select.columnInteger(2)));
    // The name's characters belong to a local string and are gone after the call.
    sink.row(select.columnInteger(0), named ? name.c_str() : nullptr, percent);
  }
}

// A picture counts as a section if it has a signature or a search descriptor. `image` is untouched
// when the key is not found.
bool SqliteCatalogueStore::shownImage(std::int64_t imageKey, ShownImage& image) {
  SqliteStatement select(_db,
                         "SELECT path, size, mtime_ns, coalesce(error, ''), coalesce(width, 0), coalesce(height, 0), "
                         "EXISTS (SELECT 1 FROM signatures WHERE image_id = ?1) OR "
                         "EXISTS (SELECT 1 FROM search_descriptors WHERE image_id = ?1) FROM images WHERE id = ?1");
  select.bind(1, imageKey);
  if (!select.step()) return false;
  // Starts from an empty object, so that colours from an earlier use of `image` are not kept and
  // added to.
  image = ShownImage();
  image.imageKey = imageKey;
  image.file.path = select.columnText(0);
  image.file.size = select.columnInteger(1);
  image.file.modifiedNs = select.columnInteger(2);
  image.error = select.columnText(3);
  image.width = static_cast<int>(select.columnInteger(4));
  image.height = static_cast<int>(select.columnInteger(5));
  image.section = select.columnInteger(6) != 0;
  SqliteStatement colours(_db, "SELECT name, percent FROM main_colours WHERE image_id = ?1 ORDER BY position");
  colours.bind(1, imageKey);
  while (colours.step()) {
    plm_toolkit::MainColour share;
    share.name = colours.columnText(0);
    if (!colours.columnIsNull(1)) share.percent = static_cast<int>(colours.columnInteger(1));
    image.mainColours.push_back(std::move(share));
  }
  SqliteStatement counts(_db, "SELECT name, count FROM colour_counts WHERE image_id = ?1 ORDER BY count DESC, name");
  counts.bind(1, imageKey);
  while (counts.step()) image.colourCounts.push_back({counts.columnText(0), counts.columnInteger(1)});
  return true;
}

// A commit by another connection changes data_version, which is noticed here and counted once,
// however many commits there were since the last call. _dataVersion starts at -1, so the first
// call counts as a change.
std::uint64_t SqliteCatalogueStore::revision() {
  const std::int64_t seen = _db.integerOf("PRAGMA data_version");
  if (seen != _dataVersion) {
    _dataVersion = seen;
    ++_revision;
  }
  return _revision;
}

// A query never writes the file: it opens read-only, and so works on a file
// or folder it may not write and on a full disk, and never folds a log
// into the file. Where SQLite cannot keep the log's index beside the file
// (a folder it may not write, no index there yet) and there is no log to
// read either, the file is opened as unchanging, as a file nobody writes
// there is.
std::unique_ptr<SqliteCatalogueStore> openForReading(const std::string& path) {
  // With NOMUTEX SQLite does not guard the connection itself: two threads must not use one store
  // at the same time.
  const int flags = SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX;
  struct stat info;
  const bool logThere = ::lstat((path + "-wal").c_str(), &info) == 0;
  const bool logIndexThere = ::lstat((path + "-shm").c_str(), &info) == 0;
  const size_t slash = path.find_last_of('/');
  // "a/b.db" gives "a/", a bare "b.db" gives ".", and "/b.db" gives "/", for which the slash has
  // to be kept.
  const std::string folder = slash == std::string::npos ? "." : path.substr(0, slash + 1);
  // An unchanging file is read without its log, so with a log present its commits would be missed.
  // That way is taken only if neither log nor index is there and the folder cannot be written.
  if (logThere || logIndexThere || ::access(folder.c_str(), W_OK) == 0)
    return std::make_unique<SqliteCatalogueStore>(path, flags);
  return std::make_unique<SqliteCatalogueStore>(path, flags, immutableUri(path));
}

}  // namespace

// Turns away what cannot be a catalogue before SQLite opens it, then takes one of two ways: a
// store that may write, migrated on the spot, or a read-only one, which for an older file needs a
// short writing run first unless the access is kReadOnlyAsItIs.
std::unique_ptr<CatalogueStore> openSqliteCatalogue(const std::string& path, CatalogueAccess access) {
  const bool creating = access == CatalogueAccess::kCreateOrUpdate;
  switch (inspect(path)) {
    case FileState::kMissing:
      if (!creating)
        throw CatalogueError("no catalogue '" + path + "' (make one with: plmimage index --db " + path + " PATH...)");
      break;
    case FileState::kNotAFile:
      throw CatalogueError("'" + path + "' is not a plmimage catalogue: not a regular file");
    case FileState::kOther:
      throw CatalogueError("'" + path + "' is not a plmimage catalogue: not an SQLite database; it is left as it is");
    case FileState::kEmpty:
      if (!creating) throw CatalogueError("'" + path + "' is not a plmimage catalogue: the file is empty");
      break;
    case FileState::kSqlite:
      break;
  }
  if (access != CatalogueAccess::kReadOnly && access != CatalogueAccess::kReadOnlyAsItIs) {
    auto store = std::make_unique<SqliteCatalogueStore>(
        path, SQLITE_OPEN_READWRITE | (creating ? SQLITE_OPEN_CREATE : 0) | SQLITE_OPEN_NOMUTEX);
    // The result needs no test: a store that may write gets true or an exception.
    store->prepare(creating);
    return store;
  }
  std::unique_ptr<SqliteCatalogueStore> store = openForReading(path);
  if (store->prepare(false)) return store;
  if (access == CatalogueAccess::kReadOnlyAsItIs)
    throw CatalogueError("catalogue '" + path + "' was made by an older plmimage: 'plmimage index --db " + path +
                         "' brings it up to date");
  // Made by an older version: brought up to date once (which writes), then
  // read as any other.
  store.reset();
  // The read-only connection is closed by now; left open, it could stand in the way of the writer,
  // which needs the file to itself to switch the journal mode.
  try {
    // A temporary store: it migrates the file and is closed again at the end of the statement,
    // before the file is opened for reading.
    SqliteCatalogueStore(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX).prepare(false);
  } catch (const CatalogueError& error) {
    throw CatalogueError(std::string(error.what()) + " (it was made by an older plmimage and must be brought up to " +
                         "date once, by a run that may write it: plmimage index --db " + path + ")");
  }
  // Opened anew, and the way of opening chosen anew, since the migration may have left a log
  // beside the file.
  store = openForReading(path);
  // The schema check and the trigger setting belong to a connection, so the new one goes through
  // prepare as well.
  store->prepare(false);
  return store;
}

}  // namespace plm_catalogue
