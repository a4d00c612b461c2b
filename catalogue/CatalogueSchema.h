// The layout of a catalogue file and the steps that bring an older one up to
// date. Each step takes the file from the version before it to its own; a
// new column is one more step at the end (and a line in the README's schema
// table), never a change to an old step: files made by every earlier version
// go through the same steps.
#ifndef PLM_CATALOGUE_CATALOGUE_SCHEMA_H
#define PLM_CATALOGUE_CATALOGUE_SCHEMA_H

#include <cstdint>
#include <string>
#include <vector>

namespace plm_catalogue {

// Written into the file header (PRAGMA application_id) so that a catalogue is
// told from any other SQLite database: "PLMC".
constexpr std::int32_t kCatalogueApplicationId = 0x504C4D43;

struct SchemaStep {
  int version;      // PRAGMA user_version after the step
  const char* sql;  // statements, run in the migration's transaction
};

// In version order, from an empty file (version 0).
const std::vector<SchemaStep>& schemaSteps();

// The version this build writes: the last step's.
int currentSchemaVersion();

// One object of a catalogue's schema as sqlite_master lists it (SQLite's
// own automatic indexes included), with the SQL's runs of white space made
// one space.
struct SchemaObject {
  std::string type;
  std::string name;
  std::string table;
  std::string sql;
  bool operator<(const SchemaObject& other) const;
  bool operator==(const SchemaObject& other) const;
};

// The objects a catalogue of `version` holds, sorted: what the steps up to
// that version make in an empty database, so that a new step is checked
// for without a second list. Empty for version 0.
const std::vector<SchemaObject>& schemaObjectsOf(int version);

// `sql` with every run of white space one space, none at the ends.
std::string normalisedSql(const std::string& sql);

}  // namespace plm_catalogue

#endif
