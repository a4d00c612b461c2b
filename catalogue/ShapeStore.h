// The search descriptors of a catalogue in one file beside it, laid out for
// a fresh process to map and query without reading them all: what
// `similar --db` ranks instead of reading every descriptor out of SQLite.
//
//   std::shared_ptr<ShapeStore> shapes = catalogueShapeStore(store);
//   for (const Match& m : shapes->index().nearest(query, 10)) ... shapes->keyOf(m.entry)
//
// The file ("CATALOGUE-shapes", all numbers little-endian):
//
//   header         magic "PLMSHAPE", format, counts, the catalogue's search
//                  revision it was built at, the offsets of the sections,
//                  the file's length and a check of header and lists
//   keys           the image key of each entry (int64), entries by path
//   magnitudes     kSearchValueCount floats an entry, exact
//   coefficients   kSearchValueCount complex floats an entry, exact
//   checks         a 64-bit hash of each entry's key and values
//   centroids      kCodeBytes bytes a list: the coarse lists' centres
//   list starts    where each list begins among the codes (lists + 1)
//   list entries   the entry of each code (uint32), list by list
//   codes          each entry's magnitudes in one byte each (a common step,
//                  saturating), list by list
//
// A query quantises its magnitudes alike and measures the byte distance
// (sum of absolute differences, what SIMD sums in one instruction) to the
// codes of its nearest lists: all the entries when the store holds one list
// (up to some two million), the nearest few percent of the lists beyond. The
// nearest few thousand by code are the shortlist (CandidateShortlist in
// shapesearch/ShapeIndex.h), and only those are read exactly: their
// magnitudes for the first pass, the coefficients of the re-ranked
// hundreds. A process so touches some 80 bytes an entry and a few pages
// more, not 852.
//
// Safety: the header, the centroids and the list starts are checked whole
// on opening (length, bounds, hash); an entry read exactly is checked
// against its hash first and left out of the answer when it differs, the
// store then saying damaged() so that the caller builds it again. Codes
// and list entries are not hashed (reading them all would undo the point of
// the file): a damaged byte there can only change which entries are
// measured, an entry number out of range is refused. Stale files are never
// used: catalogueShapeStore compares the revision recorded with the
// catalogue's own (CatalogueStore::searchRevision).
#ifndef PLM_CATALOGUE_SHAPE_STORE_H
#define PLM_CATALOGUE_SHAPE_STORE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueStore.h"
#include "SearchDescriptor.h"
#include "ShapeIndex.h"

namespace plm_catalogue {

constexpr std::size_t kCodeBytes = 72;  // kSearchValueCount codes and one byte of padding
// Below this many entries a query reads every code; from it, the lists.
constexpr std::size_t kCoarseListsFrom = std::size_t{1} << 21;
constexpr std::size_t kEntriesPerList = 8192;

// The first bytes of the file.
struct ShapeStoreHeader {
  char magic[8];
  std::uint32_t format;
  std::uint32_t values;     // kSearchValueCount
  std::uint32_t codeBytes;  // kCodeBytes
  std::uint32_t padding;
  std::uint64_t entries;
  std::uint64_t lists;
  std::uint64_t stale;
  std::int64_t revision;
  float scale;  // magnitude of one code step
  std::uint32_t padding2;
  std::uint64_t keysAt, magnitudesAt, coefficientsAt, checksAt, centroidsAt, listStartsAt, listEntriesAt, codesAt;
  std::uint64_t fileBytes;
  std::uint64_t check;  // of the header with this field 0, the centroids and the list starts
};

class ShapeStore : public plm_shapesearch::CandidateShortlist {
 public:
  // Maps the store in the file open at `fd` (the mapping keeps what it
  // needs; the caller may close `fd`) and checks it. Null, with `why`, when
  // it is not a store of this build, is truncated or is damaged.
  static std::shared_ptr<ShapeStore> open(int fd, std::string& why);
  ~ShapeStore() override;
  ShapeStore(const ShapeStore&) = delete;
  ShapeStore& operator=(const ShapeStore&) = delete;

  std::int64_t revision() const;
  std::size_t size() const { return _entries; }
  std::size_t lists() const { return _lists; }
  std::size_t stale() const;
  std::int64_t keyOf(std::size_t entry) const { return _keys[entry]; }
  // The entries, ranked with this store's shortlist.
  const plm_shapesearch::ShapeIndex& index() const { return _index; }

  // True once an entry read for an answer did not hold what was written
  // (the file changed on disk since): it was left out, and the answer is
  // not to be trusted.
  bool damaged() const { return _damaged.load(); }
  // Checks every entry, as an exhaustive ranking reads them all.
  bool verifyEveryEntry() const;

  // Probing more lists than the store's own choice, for measuring recall.
  void setProbedLists(std::size_t lists) { _probes = lists; }

  std::vector<std::size_t> shortlist(const float* query, std::size_t count) const override;

 private:
  ShapeStore() = default;
  bool entryHolds(std::size_t entry) const;
  std::vector<std::size_t> nearestLists(const unsigned char* code) const;

  void* _map = nullptr;
  std::size_t _mapBytes = 0;
  const ShapeStoreHeader* _header = nullptr;
  std::size_t _entries = 0;
  std::size_t _lists = 0;
  std::size_t _probes = 0;
  float _scale = 1.0f;
  const std::int64_t* _keys = nullptr;
  const float* _magnitudes = nullptr;
  const std::uint64_t* _checks = nullptr;
  const std::complex<float>* _coefficients = nullptr;
  const unsigned char* _centroids = nullptr;
  const std::uint64_t* _listStarts = nullptr;
  const std::uint32_t* _listEntries = nullptr;
  const unsigned char* _codes = nullptr;
  plm_shapesearch::ShapeIndex _index;
  mutable std::atomic<bool> _damaged{false};
};

// Writes a store into a new, empty file: descriptors streamed in (by
// path), then finish(). reserve() comes first and bounds their number.
class ShapeStoreWriter : public SearchDescriptorSink {
 public:
  ShapeStoreWriter(int fd, std::int64_t revision);
  ~ShapeStoreWriter() override;
  void reserve(std::size_t descriptors) override;
  void descriptor(std::int64_t imageKey, const plm_shapesearch::SearchDescriptor& descriptor) override;
  // Coarse lists from `from` entries on, `perList` entries a list on average
  // (kCoarseListsFrom and kEntriesPerList unless told).
  void coarseLists(std::size_t from, std::size_t perList);
  // The coarse lists, the codes and the header; then the file is synced.
  // False, with `why`, when writing failed (a full disk).
  bool finish(std::size_t stale, std::string& why);

 private:
  struct State;
  std::unique_ptr<State> _state;
};

// The shape store of a catalogue: the file beside it (location() +
// "-shapes") when it holds the catalogue's current search revision, else
// built now from the catalogue's descriptors. A new one replaces the file in
// one rename (two processes building at once leave either's, both whole),
// or stays in memory when the folder takes no file, the catalogue keeps no
// search revision, or the catalogue changed while it was read. `rebuild`
// builds it whatever the file holds (one found damaged). Throws
// CatalogueError when the catalogue cannot be read.
std::shared_ptr<ShapeStore> catalogueShapeStore(CatalogueStore& store, bool rebuild = false);

// The file's name for a catalogue at `location`.
std::string shapeStorePath(const std::string& location);

}  // namespace plm_catalogue

#endif
