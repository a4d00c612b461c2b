// Small owners of SQLite's handles: a connection, a prepared statement and a
// transaction, each released however its scope is left. Every failure
// becomes a CatalogueError naming the catalogue file.
//
//   SqliteDatabase db(path, SQLITE_OPEN_READWRITE);
//   SqliteStatement select(db, "SELECT path FROM images WHERE id = ?1");
//   select.bind(1, id);
//   while (select.step()) use(select.columnText(0));
#ifndef PLM_CATALOGUE_SQLITE_HANDLES_H
#define PLM_CATALOGUE_SQLITE_HANDLES_H

#include <sqlite3.h>

#include <cstddef>
#include <cstdint>
#include <string>

namespace plm_catalogue {

class SqliteDatabase {
 public:
  // `uri`, when given, is what SQLite opens (SQLITE_OPEN_URI), `path` what
  // messages name.
  SqliteDatabase(const std::string& path, int openFlags, const std::string& uri = std::string());
  ~SqliteDatabase();
  SqliteDatabase(const SqliteDatabase&) = delete;
  SqliteDatabase& operator=(const SqliteDatabase&) = delete;

  sqlite3* handle() const { return _db; }
  const std::string& path() const { return _path; }

  // Runs statements without results (DDL, pragmas, BEGIN/COMMIT).
  void execute(const std::string& sql);
  // The first column of the first row of a one-value query, as an integer.
  std::int64_t integerOf(const std::string& sql);

  // Throws the CatalogueError for SQLite's result `code` here.
  [[noreturn]] void fail(int code, const std::string& doing) const;

 private:
  sqlite3* _db = nullptr;
  std::string _path;
};

class SqliteStatement {
 public:
  SqliteStatement(SqliteDatabase& db, const std::string& sql);
  ~SqliteStatement();
  SqliteStatement(const SqliteStatement&) = delete;
  SqliteStatement& operator=(const SqliteStatement&) = delete;

  // Parameters count from 1, as in SQL (?1, ?2, ...).
  void bind(int index, std::int64_t value);
  void bind(int index, double value);
  void bind(int index, const std::string& value);
  void bindBlob(int index, const void* data, std::size_t bytes);
  void bindNull(int index);

  // True while a row is there; false when done.
  bool step();
  // Ready for new bindings and another run.
  void reset();

  // Columns count from 0.
  bool columnIsNull(int index) const;
  std::int64_t columnInteger(int index) const;
  double columnDouble(int index) const;
  std::string columnText(int index) const;
  // Valid until the next step or reset.
  const void* columnBlob(int index, std::size_t& bytes) const;

 private:
  SqliteDatabase& _db;
  sqlite3_stmt* _statement = nullptr;
  std::string _sql;
};

// BEGIN IMMEDIATE at construction; ROLLBACK unless commit() ran.
class SqliteTransaction {
 public:
  explicit SqliteTransaction(SqliteDatabase& db);
  ~SqliteTransaction();
  SqliteTransaction(const SqliteTransaction&) = delete;
  SqliteTransaction& operator=(const SqliteTransaction&) = delete;
  void commit();

 private:
  SqliteDatabase& _db;
  bool _open = true;
};

}  // namespace plm_catalogue

#endif
