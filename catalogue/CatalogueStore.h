// Where a catalogue lives. The indexing and the queries speak only to this
// interface; SQLite (SqliteCatalogueStore.h) is the one backend built, and
// another database would be one more implementation of it.
//
//   std::unique_ptr<CatalogueStore> store = openSqliteCatalogue("shop.db", CatalogueAccess::kCreateOrUpdate);
//   store->beginBatch();
//   store->putImage(record);
//   store->commitBatch();
#ifndef PLM_CATALOGUE_CATALOGUE_STORE_H
#define PLM_CATALOGUE_CATALOGUE_STORE_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CatalogueRecords.h"
#include "ShapeIndex.h"

namespace plm_catalogue {

// Receives signature vectors as the store reads them, one row at a time,
// without a copy per row.
class SignatureRowSink {
 public:
  virtual ~SignatureRowSink() = default;
  virtual void reserve(std::size_t rows) = 0;
  virtual void row(std::int64_t imageKey, const float* values, std::size_t count) = 0;
  // A stored signature that cannot be used (a value not finite, a length
  // unlike the others'): its picture is left out.
  virtual void unusable(std::int64_t /*imageKey*/) {}
};

// Receives search descriptors as the store reads them, one at a time.
class SearchDescriptorSink {
 public:
  virtual ~SearchDescriptorSink() = default;
  virtual void reserve(std::size_t descriptors) = 0;
  virtual void descriptor(std::int64_t imageKey, const plm_shapesearch::SearchDescriptor& descriptor) = 0;
};

// Receives the main colours of every readable image, by path, each image's
// in order; an image without one comes once, with a null name.
class MainColourSink {
 public:
  virtual ~MainColourSink() = default;
  virtual void reserve(std::size_t images) = 0;
  // `percent` is none for "unknown"; `name` lives until the call returns.
  virtual void row(std::int64_t imageKey, const char* name, std::optional<int> percent) = 0;
};

class CatalogueStore {
 public:
  virtual ~CatalogueStore() = default;

  // The name to show in messages (a file path, a server address).
  virtual const std::string& location() const = 0;

  // ---- indexing ----
  // Keys of settings, made on first use; images carry them.
  virtual std::int64_t colourSettingsKey(const ColourSettings& settings) = 0;
  virtual std::int64_t signatureParametersKey(const SignatureParameters& parameters) = 0;
  // What was recorded of each image; a section picture whose stored search
  // descriptor this build cannot use comes without stamp and hash, so that
  // it is read again.
  virtual std::vector<StoredFile> storedFiles() = 0;

  // Writes between these two become visible together, or not at all when
  // the process dies first. A store destroyed inside a batch drops it.
  virtual void beginBatch() = 0;
  virtual void commitBatch() = 0;
  // Adds the image, or replaces everything known about its path.
  virtual void putImage(const ImageRecord& record) = 0;
  // The same content under a new size or time.
  virtual void restamp(const FileStamp& file) = 0;
  virtual void removeImage(const std::string& path) = 0;

  // ---- queries ----
  // The colour names of every table the images were indexed with.
  virtual std::vector<std::string> colourNames() = 0;
  // Images whose main-colour share of each criterion's name is at least its
  // percentage, by the first share (highest first), then by path; `top` 0
  // is all of them.
  virtual std::vector<ColourMatch> searchColours(const std::vector<ColourCriterion>& criteria, std::size_t top) = 0;
  // Parameter sets that signatures in the catalogue were made with.
  virtual std::vector<SignatureParameters> signatureParameterSets() = 0;
  virtual bool storedSignature(const std::string& path, StoredSignature& signature) = 0;
  // Streams every signature made with `parameters` into `sink`.
  virtual void readSignatures(const SignatureParameters& parameters, SignatureRowSink& sink) = 0;
  // The search descriptor the catalogue holds for a path, with the image's key.
  virtual bool storedSearchDescriptor(const std::string& path, std::int64_t& imageKey,
                                      plm_shapesearch::SearchDescriptor& descriptor) = 0;
  // Every search descriptor into `index`, by path; `imageKeys` gets the image
  // key of each entry in the index's order. Rows whose BLOBs do not hold a
  // descriptor of this build (another length) are left out and counted.
  virtual std::size_t readSearchDescriptors(plm_shapesearch::ShapeIndex& index,
                                            std::vector<std::int64_t>& imageKeys) = 0;
  // The same, streamed into `sink` without holding them all.
  virtual std::size_t readSearchDescriptors(SearchDescriptorSink& sink) = 0;
  // A number kept in the catalogue itself that changes whenever what
  // `similar` ranks may have changed, through any program: the search
  // descriptors, the pictures' paths, the pictures without a descriptor.
  // False when the catalogue keeps none (one of an older schema that could
  // not be brought up to date).
  virtual bool searchRevision(std::int64_t& revision) = 0;
  // Section pictures with a signature but no search descriptor: indexed by
  // an older plmimage and not read since.
  virtual std::size_t sectionsWithoutSearchDescriptor() = 0;
  // Reading the images back: by key from just after `afterKey` (0: from the
  // start), at most `limit`, so that a catalogue of any size is read a page
  // at a time; or the one image of a path.
  virtual std::vector<StoredImage> storedImages(std::int64_t afterKey, std::size_t limit) = 0;
  virtual bool storedImage(const std::string& path, StoredImage& image) = 0;
  // ---- the context stage of `similar` (ShapeNeighbours.h) ----
  // The outline BLOB of each image (shapesearch/OutlineBlob.h), in the
  // order asked; empty for an image without one.
  virtual std::vector<std::string> outlineBlobs(const std::vector<std::int64_t>& imageKeys) = 0;
  // Every outline BLOB with its image key, in key order, handed to `each`
  // (the bytes live until it returns): one pass over the table, where
  // reading a catalogue's worth by key looks each one up.
  virtual void readOutlineBlobs(const std::function<void(std::int64_t, const void*, std::size_t)>& each) = 0;
  // The stored neighbour-list BLOB of each image, in the order asked; empty
  // for an image without one.
  virtual std::vector<std::string> neighbourBlobs(const std::vector<std::int64_t>& imageKeys) = 0;
  // Every stored neighbour list, by image key.
  virtual std::vector<std::pair<std::int64_t, std::string>> allNeighbourBlobs() = 0;
  // What the stored lists were made for (ShapeNeighbours.h), "" when no row
  // says; replacing lists and that together, in one transaction (inside a
  // batch, with it).
  virtual std::string neighboursMadeFor() = 0;
  virtual void putNeighbourBlobs(const std::vector<std::pair<std::int64_t, std::string>>& lists,
                                 const std::string& madeFor) = 0;
  // The paths of images by key, in the order asked.
  virtual std::vector<std::string> pathsOf(const std::vector<std::int64_t>& imageKeys) = 0;
  virtual std::size_t imageCount() = 0;
  // Every readable image's main colours into `sink`, by path.
  virtual void readMainColours(MainColourSink& sink) = 0;
  // What is known of the image with this key; false when there is none.
  virtual bool shownImage(std::int64_t imageKey, ShownImage& image) = 0;

  // A number that differs from the one given before whenever the images or
  // what is stored with them may have changed in between, through this
  // store or any other connection to the catalogue (another process
  // included): what was read from the store before is still its content
  // while the number stays the same. It changes when nothing did at times
  // (a batch dropped), never the other way round.
  virtual std::uint64_t revision() = 0;
};

}  // namespace plm_catalogue

#endif
