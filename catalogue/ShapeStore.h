// The search descriptors of a catalogue in one file beside it, laid out for
// a fresh process to query without reading them all: what `similar --db`
// ranks instead of reading every descriptor out of SQLite.
//
//   std::shared_ptr<ShapeStore> shapes = catalogueShapeStore(store);
//   for (const StoreMatch& m : shapes->nearest(query, 10)) ... m.imageKey, m.distance
//
// The file ("CATALOGUE-shapes", all numbers little-endian):
//
//   header         magic "PLMSHAPE", format, counts, the catalogue's search
//                  revision it was built at, the offsets of the sections,
//                  the file's length and a check of header and lists
//   records        an entry each, by path: a 64-bit hash of the rest, the
//                  image key, kSearchValueCount exact float magnitudes and
//                  as many complex float coefficients (868 bytes)
//   centroids      kCodeBytes bytes a list: the coarse lists' centres
//   list starts    where each list begins among the codes (lists + 1)
//   list entries   the entry of each code (uint32), list by list
//   codes          each entry's magnitudes in one byte each (a common step,
//                  saturating), list by list
//
// The first pass quantises the query's magnitudes alike and measures the
// byte distance (a sum of absolute differences) to the codes of its nearest
// lists: every code while the store holds one list (up to some two million
// entries), the nearest sixteenth of the lists beyond, read a slice at a
// time. The nearest few thousand by code are the candidates, and only their
// records are read (one pread each): their exact magnitudes give the first
// pass's distance, their coefficients the second pass's. A query so reads
// 76 bytes an entry of the lists it probes and a few megabytes more, not the
// 852 an entry of the descriptors in memory, and holds little of it at once.
// (Nothing is mapped: the kernel maps a page cache's large folios whole, so
// scattered reads of a mapping made most of the file resident.)
//
// Safety: the header, the centroids and the list starts are checked whole
// on opening (length, bounds, hash); a record is checked against its hash
// when read and left out of the answer when it differs, the store then
// saying damaged() so that the caller builds it again. Codes and list
// entries are not hashed (reading them all would undo the point of the
// file): a damaged byte there can only change which entries are measured,
// and an entry number out of range is refused. Stale files are never used:
// catalogueShapeStore compares the revision recorded with the catalogue's
// own (CatalogueStore::searchRevision).
#ifndef PLM_CATALOGUE_SHAPE_STORE_H
#define PLM_CATALOGUE_SHAPE_STORE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <limits>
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
  std::uint32_t recordBytes;
  std::uint64_t entries;
  std::uint64_t lists;
  std::uint64_t stale;
  std::int64_t revision;
  float scale;  // magnitude of one code step
  std::uint32_t padding;
  std::uint64_t recordsAt, centroidsAt, listStartsAt, listEntriesAt, codesAt;
  std::uint64_t fileBytes;
  std::uint64_t check;  // of the header with this field 0, the centroids and the list starts
};

struct StoreMatch {
  std::size_t entry;  // in the store's order (by path)
  std::int64_t imageKey;
  double distance;  // as plm_shapesearch::Match
};

// The first pass's answer: the candidates' exact descriptors in an index of
// their own (entry i of `index` is store entry entries[i]), in the store's
// order, so that any later stage ranks them as it would rank the whole.
struct StoreCandidates {
  std::vector<std::size_t> entries;
  std::vector<std::int64_t> imageKeys;
  plm_shapesearch::ShapeIndex index;
};

class ShapeStoreCodes;

// How held codes are probed for many first passes at once. A store smaller
// than `from` entries is probed as its own queries probe it; from `from`
// on, by coarse lists of about `perList` entries (the store's own where it
// has them, else made in memory from the held codes), the nearest
// 1/`share` of them (at least a few): the candidates then are those of a
// fraction of the codes, near those of every code but not always the same.
// Probed so, a query's shortlist is `shortlist` codes (at least the count
// asked; 0: as many as the store's own queries take, storeShortlist).
struct CodeProbing {
  std::size_t from = std::numeric_limits<std::size_t>::max();
  std::size_t perList = kEntriesPerList;
  std::size_t share = 16;
  std::size_t shortlist = 0;
};

class ShapeStore {
 public:
  // Opens the store in the file open at `fd` (the store keeps a descriptor
  // of its own) and checks it. Null, with `why`, when it is not a store of
  // this build, is truncated or is damaged.
  static std::shared_ptr<ShapeStore> open(int fd, std::string& why);
  ~ShapeStore();
  ShapeStore(const ShapeStore&) = delete;
  ShapeStore& operator=(const ShapeStore&) = delete;

  std::int64_t revision() const;
  std::size_t size() const { return _entries; }
  std::size_t lists() const { return _lists; }
  std::size_t stale() const;

  // The first pass: the entries likely among the `count` nearest to the
  // query by magnitude L1 distance, several times more than `count` (every
  // entry when the store holds few more).
  StoreCandidates candidates(const plm_shapesearch::SearchDescriptor& query, std::size_t count) const;
  // The first pass for many queries in one process (a neighbour list for
  // every picture): the codes and their list entries read once, each query
  // then scanning them in memory, by lists as `probing` says. Null, the
  // store then damaged(), when they cannot be read.
  static std::unique_ptr<const ShapeStoreCodes> heldCodes(std::shared_ptr<const ShapeStore> store,
                                                          const CodeProbing& probing = CodeProbing());
  // As ShapeIndex::nearest ranks, over the candidates of `count` (or of the
  // re-ranking depth, if more); MagnitudeOnly reads every record and is
  // exact. Empty for a query of the wrong size.
  std::vector<StoreMatch> nearest(const plm_shapesearch::SearchDescriptor& query, std::size_t count,
                                  plm_shapesearch::Ranking ranking = plm_shapesearch::Ranking::PhaseAware) const;

  // True once a record read for an answer did not hold what was written
  // (the file changed on disk since): it was left out, and the answer is
  // not to be trusted.
  bool damaged() const { return _damaged.load(); }

  // For measuring: the lists a query probes; 0 measures every record
  // exactly, as the descriptors in memory are ranked.
  void setProbedLists(std::size_t lists) { _probes = lists; }
  std::size_t probedLists() const { return std::min(_probes, _lists); }

 private:
  ShapeStore() = default;
  // The records of `entries` (ascending) into `into`; one whose hash
  // differs, or that cannot be read, is left out and makes the store damaged().
  void readRecords(const std::vector<std::size_t>& entries, StoreCandidates& into) const;
  std::vector<std::size_t> nearestLists(const unsigned char* code) const;
  std::vector<StoreMatch> nearestOfAll(const plm_shapesearch::SearchDescriptor& query, std::size_t count) const;
  // The entries candidates() reads the records of, ascending: the codes
  // scanned from `held` when given, else from the file. False when the
  // file could not be read.
  [[nodiscard]] bool candidateEntries(const plm_shapesearch::SearchDescriptor& query, std::size_t count,
                                      const ShapeStoreCodes* held, std::vector<std::size_t>& entries) const;
  friend class ShapeStoreCodes;

  int _fd = -1;
  ShapeStoreHeader _header{};
  std::size_t _entries = 0;
  std::size_t _lists = 0;
  std::size_t _probes = 0;
  std::vector<unsigned char> _centroids;
  std::vector<std::uint64_t> _listStarts;
  mutable std::atomic<bool> _damaged{false};
};

// A store's codes held in memory (kCodeBytes + 4 bytes an entry): the same
// candidates as ShapeStore::candidates() finds (unless held by lists of
// their own, CodeProbing), without reading the file again or the records.
// Shared by threads that only read.
class ShapeStoreCodes {
 public:
  // The store entries likely among the `count` nearest to the query,
  // ascending (those whose records candidates() reads).
  std::vector<std::size_t> candidateEntries(const plm_shapesearch::SearchDescriptor& query, std::size_t count) const;
  // The same for several queries at once, one list of entries a query:
  // each slice of codes is read from memory once for all of them (a scan
  // of a million codes is bound by memory, not by the arithmetic, so that
  // threads each scanning for one query would wait on each other).
  std::vector<std::vector<std::size_t>> candidateEntries(const std::vector<plm_shapesearch::SearchDescriptor>& queries,
                                                         std::size_t count) const;
  // The entry of each row, in the order the rows are held: list by list,
  // so that neighbours in it are near each other.
  const std::vector<std::uint32_t>& rowEntries() const { return _rowEntries; }

 private:
  friend class ShapeStore;
  explicit ShapeStoreCodes(std::shared_ptr<const ShapeStore> store) : _store(std::move(store)) {}
  // Holds the rows by `lists` coarse lists made from them.
  void relist(std::size_t lists);
  std::shared_ptr<const ShapeStore> _store;
  std::vector<unsigned char> _codes;       // row by row, list by list
  std::vector<std::uint32_t> _rowEntries;  // the entry of each row
  // The lists the rows are held by (the store's, or made for the held
  // codes) and, when probed as CodeProbing says (`_ownProbing`), how many
  // of them a query probes; else as many as the store's queries probe.
  std::vector<unsigned char> _centroids;
  std::vector<std::uint64_t> _listStarts;
  std::size_t _probes = 0;
  std::size_t _shortlist = 0;
  bool _ownProbing = false;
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
  [[nodiscard]] bool finish(std::size_t stale, std::string& why);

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

// How many candidates the first pass gives for `count` nearest (every entry
// of a store no larger).
std::size_t storeShortlist(std::size_t count);

// The file's name for a catalogue at `location`.
std::string shapeStorePath(const std::string& location);

}  // namespace plm_catalogue

#endif
