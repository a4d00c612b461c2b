// What the catalogue tests share: files' bytes, and raw SQLite access to a
// catalogue the way another program would see it.
#ifndef PLM_TEST_CATALOGUE_TEST_SUPPORT_H
#define PLM_TEST_CATALOGUE_TEST_SUPPORT_H

#include <sqlite3.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "CatalogueSchema.h"

namespace plm_test {

inline std::string fileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

inline void writeBytes(const std::string& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// SQL that takes a current catalogue back to the file an older version made:
// what the later steps added dropped (triggers, then indexes, then tables),
// the version set back. Setting the version alone would leave objects that
// version never had, which opening refuses.
inline std::string backToVersionSql(int version) {
  const std::vector<plm_catalogue::SchemaObject>& now =
      plm_catalogue::schemaObjectsOf(plm_catalogue::currentSchemaVersion());
  const std::vector<plm_catalogue::SchemaObject>& then = plm_catalogue::schemaObjectsOf(version);
  std::string sql;
  for (const std::string type : {"trigger", "index", "table"})
    for (const plm_catalogue::SchemaObject& object : now) {
      if (object.type != type || object.name.compare(0, 7, "sqlite_") == 0) continue;
      if (std::binary_search(then.begin(), then.end(), object)) continue;
      std::string keyword = type;
      for (char& c : keyword) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      sql += "DROP " + keyword + " IF EXISTS \"" + object.name + "\";";
    }
  return sql + "PRAGMA user_version = " + std::to_string(version) + ";";
}

// Runs SQL on a database file; "" when it went well, else SQLite's message.
inline std::string runSql(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string error;
  if (sqlite3_open(path.c_str(), &db) != SQLITE_OK) {
    error = sqlite3_errmsg(db);
  } else {
    char* message = nullptr;
    if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) != SQLITE_OK) error = message ? message : "?";
    sqlite3_free(message);
  }
  sqlite3_close(db);
  return error;
}

// The first column of the first row of a query, as text; "" on failure.
inline std::string sqlValue(const std::string& path, const std::string& sql) {
  sqlite3* db = nullptr;
  std::string value;
  if (sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
    sqlite3_stmt* statement = nullptr;
    if (sqlite3_prepare_v2(db, sql.c_str(), -1, &statement, nullptr) == SQLITE_OK &&
        sqlite3_step(statement) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      if (text) value = reinterpret_cast<const char*>(text);
    }
    sqlite3_finalize(statement);
  }
  sqlite3_close(db);
  return value;
}

}  // namespace plm_test

#endif
