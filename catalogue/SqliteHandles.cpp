/*
 * Wraps an SQLite connection, a prepared statement and a transaction so that destructors release
 * them and a failing open, prepare, bind or step ends in a CatalogueError. Statements and
 * transactions keep a reference to their database, which must outlive them. A statement is
 * prepared, bound, stepped through its rows and may then be reset for another run. Error texts
 * come from the connection's last error, so they are built before another call on that connection
 * can replace it.
 */
#include "SqliteHandles.h"

#include <algorithm>

#include "CatalogueError.h"

namespace plm_catalogue {

namespace {

// A catalogue that another process is writing is waited for this long
// before a statement gives up.
constexpr int kBusyTimeoutMilliseconds = 10000;

std::string describe(int code, sqlite3* db) {
  // The low byte of an extended code is its primary code: 779 (SQLITE_CORRUPT_INDEX) & 0xff gives
  // 11, SQLITE_CORRUPT, so all kinds of damage get the one message.
  const int primary = code & 0xff;
  if (primary == SQLITE_NOTADB) return "not a catalogue: the file is not an SQLite database";
  if (primary == SQLITE_CORRUPT) return "the catalogue is damaged (" + std::string(sqlite3_errstr(code)) + ")";
  const char* detail = db ? sqlite3_errmsg(db) : nullptr;
  return detail && *detail ? detail : sqlite3_errstr(code);
}

}  // namespace

SqliteDatabase::SqliteDatabase(const std::string& path, int openFlags, const std::string& uri) : _path(path) {
  const int code = sqlite3_open_v2(uri.empty() ? path.c_str() : uri.c_str(), &_db,
                                   uri.empty() ? openFlags : openFlags | SQLITE_OPEN_URI, nullptr);
  if (code != SQLITE_OK) {
    // SQLite usually hands back a handle even when opening fails. The message is read from it
    // before it is closed, and it is closed here because a constructor that throws never reaches
    // the destructor.
    const std::string why = describe(code, _db);
    sqlite3_close(_db);
    _db = nullptr;
    throw CatalogueError("cannot open catalogue '" + path + "': " + why);
  }
  sqlite3_extended_result_codes(_db, 1);
  sqlite3_busy_timeout(_db, kBusyTimeoutMilliseconds);
  // A catalogue is a file anyone may hand over: the SQL its schema carries
  // (functions in views, defaults, triggers) is not run on its say; the
  // catalogue's own triggers are let run once its schema is checked.
  sqlite3_db_config(_db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(_db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(_db, SQLITE_DBCONFIG_ENABLE_TRIGGER, 0, nullptr);
  sqlite3_db_config(_db, SQLITE_DBCONFIG_ENABLE_VIEW, 0, nullptr);
}

SqliteDatabase::~SqliteDatabase() { sqlite3_close_v2(_db); }

void SqliteDatabase::fail(int code, const std::string& doing) const {
  throw CatalogueError("catalogue '" + _path + "': " + doing + ": " + describe(code, _db));
}

void SqliteDatabase::execute(const std::string& sql) {
  char* message = nullptr;
  const int code = sqlite3_exec(_db, sql.c_str(), nullptr, nullptr, &message);
  if (code != SQLITE_OK) {
    // The text is not needed: fail() reads the same error from the connection. It must be freed
    // before fail() throws.
    sqlite3_free(message);
    // Its first line, which names it (the schema steps start on the next).
    const std::size_t start = std::min(sql.size(), sql.find_first_not_of(" \t\n"));
    fail(code, "cannot run \"" + sql.substr(start, sql.find('\n', start) - start) + "\"");
  }
}

std::int64_t SqliteDatabase::integerOf(const std::string& sql) {
  SqliteStatement statement(*this, sql);
  // No row gives 0, and so does a NULL, which SQLite converts to 0.
  return statement.step() ? statement.columnInteger(0) : 0;
}

SqliteStatement::SqliteStatement(SqliteDatabase& db, const std::string& sql) : _db(db), _sql(sql) {
  const int code = sqlite3_prepare_v2(db.handle(), sql.c_str(), static_cast<int>(sql.size()), &_statement, nullptr);
  if (code != SQLITE_OK) db.fail(code, "cannot prepare \"" + sql.substr(0, 60) + "\"");
}

SqliteStatement::~SqliteStatement() { sqlite3_finalize(_statement); }

void SqliteStatement::bind(int index, std::int64_t value) {
  const int code = sqlite3_bind_int64(_statement, index, value);
  if (code != SQLITE_OK) _db.fail(code, "cannot bind a value");
}

void SqliteStatement::bind(int index, double value) {
  const int code = sqlite3_bind_double(_statement, index, value);
  if (code != SQLITE_OK) _db.fail(code, "cannot bind a value");
}

void SqliteStatement::bind(int index, const std::string& value) {
  // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's string may go away before
  // step().
  const int code = sqlite3_bind_text(_statement, index, value.data(), static_cast<int>(value.size()), SQLITE_TRANSIENT);
  if (code != SQLITE_OK) _db.fail(code, "cannot bind a value");
}

void SqliteStatement::bindBlob(int index, const void* data, std::size_t bytes) {
  const int code = sqlite3_bind_blob64(_statement, index, data, bytes, SQLITE_TRANSIENT);
  if (code != SQLITE_OK) _db.fail(code, "cannot bind a value");
}

void SqliteStatement::bindNull(int index) {
  const int code = sqlite3_bind_null(_statement, index);
  if (code != SQLITE_OK) _db.fail(code, "cannot bind a value");
}

bool SqliteStatement::step() {
  const int code = sqlite3_step(_statement);
  if (code == SQLITE_ROW) return true;
  if (code == SQLITE_DONE) return false;
  // fail() never returns, so no value is missing here.
  _db.fail(code, "cannot run \"" + _sql.substr(0, 60) + "\"");
}

void SqliteStatement::reset() {
  sqlite3_reset(_statement);
  // sqlite3_reset keeps the old bindings; clearing them makes a parameter that is not bound again
  // NULL instead of the previous run's value.
  sqlite3_clear_bindings(_statement);
}

bool SqliteStatement::columnIsNull(int index) const { return sqlite3_column_type(_statement, index) == SQLITE_NULL; }

std::int64_t SqliteStatement::columnInteger(int index) const { return sqlite3_column_int64(_statement, index); }

double SqliteStatement::columnDouble(int index) const { return sqlite3_column_double(_statement, index); }

std::string SqliteStatement::columnText(int index) const {
  const unsigned char* text = sqlite3_column_text(_statement, index);
  // Asked for after the text, since fetching the text may convert the value and change its length.
  const int bytes = sqlite3_column_bytes(_statement, index);
  return text ? std::string(reinterpret_cast<const char*>(text), static_cast<std::size_t>(bytes)) : std::string();
}

const void* SqliteStatement::columnBlob(int index, std::size_t& bytes) const {
  const void* data = sqlite3_column_blob(_statement, index);
  bytes = static_cast<std::size_t>(sqlite3_column_bytes(_statement, index));
  return data;
}

// IMMEDIATE takes the write lock at once, so waiting for another writer happens here and not at
// the first write inside the transaction.
SqliteTransaction::SqliteTransaction(SqliteDatabase& db) : _db(db) { _db.execute("BEGIN IMMEDIATE"); }

SqliteTransaction::~SqliteTransaction() {
  if (_open) sqlite3_exec(_db.handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

void SqliteTransaction::commit() {
  _db.execute("COMMIT");
  // Reached only when COMMIT succeeded; if it threw, the destructor still rolls back.
  _open = false;
}

}  // namespace plm_catalogue
