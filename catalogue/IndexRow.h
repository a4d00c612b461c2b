// What reading one file of an indexing run gives: a row to write, made
// wherever the file can be read (a thread of this process, a worker on
// another machine), from the work item the plan gave (IndexPlan.h) and
// nothing else, so that both travel.
//
//   ImageAnalyser analyser(colours);                   // one per thread
//   IndexRow row = readIndexRow(work, analyser);        // never throws for a fault of the file
//   ...
//   IndexRow lost = failedIndexRow(work, "out of memory");  // a read that did not come back
#ifndef PLM_CATALOGUE_INDEX_ROW_H
#define PLM_CATALOGUE_INDEX_ROW_H

#include <cstdint>
#include <string>

#include "CatalogueRecords.h"
#include "ImageAnalysis.h"

namespace plm_catalogue {

// One file to read: its stamp now and what the catalogue knew of it.
struct IndexWork {
  FileStamp stamp;
  // The hash stored for the file with the same settings: content with this
  // hash is not decoded again. Empty for a new file or other settings.
  std::string storedHash;
  // Recorded as unreadable with this very stamp and settings: not read, but
  // named again in its place from the record.
  bool recordedUnreadable = false;
  // The catalogue's keys of the settings in force for the run.
  std::int64_t colourSettingsKey = 0;
  std::int64_t signatureParametersKey = 0;
};

struct IndexRow {
  enum class Kind {
    kRecord,    // `record` replaces what the catalogue holds (its `error` set when unreadable)
    kRestamp,   // the same content under a new stamp
    kRecorded,  // nothing read: the file is as the catalogue records it
  };
  Kind kind = Kind::kRecord;
  FileStamp stamp;
  ImageRecord record;  // kRecord only
  // The signature settings in force where the file was read: every row of
  // a run must have been made with the same.
  SignatureParameters parameters;

  const std::string& path() const { return stamp.path; }
  // Why the file could not be read; empty when it was (or was not read).
  const std::string& error() const { return record.error; }
};

// The file read once: hashed as it is read, and decoded unless the hash is
// the stored one.
IndexRow readIndexRow(const IndexWork& work, ImageAnalyser& analyser);

// The row of a file whose reading failed outright (memory, a lost worker):
// its stamp and `why`, no hash, so that the next run reads it again.
IndexRow failedIndexRow(const IndexWork& work, const std::string& why);

}  // namespace plm_catalogue

#endif
