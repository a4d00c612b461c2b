// The layout of a catalogue file and the steps that bring an older one up to
// date. Each step takes the file from the version before it to its own; a
// new column is one more step at the end (and a line in the README's schema
// table), never a change to an old step: files made by every earlier version
// go through the same steps.
#ifndef PLM_CATALOGUE_CATALOGUE_SCHEMA_H
#define PLM_CATALOGUE_CATALOGUE_SCHEMA_H

#include <cstdint>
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

}  // namespace plm_catalogue

#endif
