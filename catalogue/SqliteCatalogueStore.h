// The catalogue in one SQLite file (the README's "Catalogue file" section
// shows its tables). Opening checks that the file is a catalogue before
// anything is written: any other file, SQLite database or not, is refused
// and left as it is. An older catalogue is brought up to date on opening.
//
// The file runs in write-ahead-log mode: a reader never waits for the
// indexer, and a process killed in the middle of a batch leaves the file as
// it was after the last committed one.
#ifndef PLM_CATALOGUE_SQLITE_CATALOGUE_STORE_H
#define PLM_CATALOGUE_SQLITE_CATALOGUE_STORE_H

#include <memory>
#include <string>

#include "CatalogueStore.h"

namespace plm_catalogue {

enum class CatalogueAccess {
  kCreateOrUpdate,  // indexing: a missing or empty file becomes a new catalogue
  kExisting,        // the catalogue must be there
  kReadOnly,        // queries: as kExisting, opened read-only (an older one is brought up to date first)
  kReadOnlyAsItIs,  // a process that never writes (a server): opened read-only, an older one refused
};

// Throws CatalogueError when the file is missing (kExisting, kReadOnly), is
// not a catalogue, is damaged, or was made by a newer version; kReadOnly
// also refuses a catalogue of an older version, which only a writer may
// bring up to date.
std::unique_ptr<CatalogueStore> openSqliteCatalogue(const std::string& path, CatalogueAccess access);

}  // namespace plm_catalogue

#endif
