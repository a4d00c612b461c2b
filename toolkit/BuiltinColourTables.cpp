/*
 * Turns a table argument into boxes: the predefined name takes the records an indexer starts with,
 * the basic name parses JSON built into the library, and another string is treated as a path.
 */
#include "BuiltinColourTables.h"

#include "ColourTableFile.h"

namespace plm_toolkit {

// Generated at build time from tables/basic.json.
extern const char* const kBasicTableJson;

std::vector<std::string> builtinColourTableNames() { return {kBasicTableName, kPredefinedTableName}; }

// An exact match that minds case, so "Basic" or "./basic" goes on to the file loader.
bool isBuiltinColourTable(const std::string& name) { return name == kBasicTableName || name == kPredefinedTableName; }

bool builtinColourTable(const std::string& name, ColourTable& table) {
  if (name == kPredefinedTableName) {
    table = predefinedColourTable();
    return true;
  }
  if (name != kBasicTableName) return false;
  std::string error;
  return parseColourTable(kBasicTableJson, "the basic table", table, error);
}

bool loadNamedColourTable(const std::string& nameOrPath, ColourTable& table, std::string& error) {
  if (isBuiltinColourTable(nameOrPath)) return builtinColourTable(nameOrPath, table);
  return loadColourTableFile(nameOrPath, table, error);
}

}  // namespace plm_toolkit
