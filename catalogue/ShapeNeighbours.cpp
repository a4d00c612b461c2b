#include "ShapeNeighbours.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <system_error>
#include <thread>
#include <type_traits>
#include <unordered_set>

#include "CatalogueError.h"
#include "MemoryHints.h"
#include "OutlineBlob.h"
#include "ShapeDistance.h"
#include "ShapeStore.h"

namespace plm_catalogue {

namespace {

using plm_shapesearch::Match;
using plm_shapesearch::NeighbourList;
using plm_shapesearch::StoredNeighbour;

constexpr unsigned kByteBits = 8;
constexpr std::uint64_t kByteMask = 0xFFu;
constexpr std::size_t kScaleBytes = 8;
constexpr std::size_t kNeighbourBytes = 10;
constexpr std::size_t kKeyBytes = 8;
constexpr int kHexDigits = 16;
// Image keys are SQLite row ids, dense from 1: a table by key is the
// quickest lookup while it is not much larger than the entries.
constexpr std::size_t kDenseKeysPerEntry = 4;
constexpr std::size_t kDenseKeysAnyway = 1024;

void appendBytes(std::string& bytes, std::uint64_t value, std::size_t count) {
  for (std::size_t i = 0; i < count; ++i) bytes.push_back(static_cast<char>((value >> (kByteBits * i)) & kByteMask));
}

std::uint64_t bytesAt(const unsigned char* at, std::size_t count) {
  std::uint64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) value |= static_cast<std::uint64_t>(at[i]) << (kByteBits * i);
  return value;
}

std::uint32_t bitsOf(float value) {
  std::uint32_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  return bits;
}

float floatOfBits(std::uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, sizeof value);
  return value;
}

bool positiveFinite(double v) { return v > 0.0 && std::isfinite(v); }

// One picture's first passes as the context stage takes them for it as a
// query, itself left out: over the shape store's candidate entries when
// given (the store then made from these very descriptors, entry for
// entry), else over every descriptor.
std::vector<Match> firstPassOf(const HeldSections& sections, const std::vector<std::size_t>* candidates,
                               std::size_t entry, const plm_shapesearch::SearchDescriptor& descriptor) {
  const std::size_t count = plm_shapesearch::kRerankDepth + 1;
  std::vector<Match> nearest;
  if (candidates) {
    // The store's entries are the index's, in the same order.
    nearest = sections.index.nearestAmong(descriptor, *candidates, count);
  } else {
    nearest = sections.index.nearest(descriptor, count);
  }
  std::vector<Match> first;
  for (const Match& m : nearest)
    if (m.entry != entry) first.push_back(m);
  if (first.size() > plm_shapesearch::kRerankDepth) first.resize(plm_shapesearch::kRerankDepth);
  return first;
}

// `work(i)` for every i below `count`, on up to `threads` threads: no more
// threads than work, and a thread the system will not start (a tight
// address-space limit: each reserves its stack) leaves its share to those
// running, this one included.
template <typename Work>
void onThreads(std::size_t count, unsigned threads, Work&& work) {
  std::atomic<std::size_t> next{0};
  auto run = [&] {
    for (std::size_t i = next++; i < count; i = next++) work(i);
  };
  std::vector<std::thread> pool;
  try {
    for (std::size_t t = 1; t < std::min<std::size_t>(threads, count); ++t) pool.emplace_back(run);
  } catch (const std::system_error&) {
  }
  run();
  for (std::thread& t : pool) t.join();
}

// Puts `entry` at `distance` into the list, nearest first, at most
// kNeighbourListLength long; true when the list changed.
bool insertNeighbour(NeighbourList& list, std::size_t entry, float distance) {
  std::vector<StoredNeighbour>& n = list.neighbours;
  if (n.size() >= plm_shapesearch::kNeighbourListLength && !(distance < n.back().distance)) return false;
  for (const StoredNeighbour& s : n)
    if (s.entry == entry) return false;
  const auto at =
      std::upper_bound(n.begin(), n.end(), distance, [](float d, const StoredNeighbour& s) { return d < s.distance; });
  n.insert(at, StoredNeighbour{entry, distance});
  if (n.size() > plm_shapesearch::kNeighbourListLength) n.pop_back();
  return true;
}

constexpr unsigned kMostRefreshThreads = 16;

using plm_shapesearch::OutlineSpectrum;

// Where the refresh's threads find the outlines they compare, by entry.
class RefreshOutlines {
 public:
  virtual ~RefreshOutlines() = default;
  // The outline's spectrum (invalid for a picture without one); `scratch`
  // is the caller's, for one made where it is asked for.
  virtual const OutlineSpectrum& spectrumOf(std::size_t entry, OutlineSpectrum& scratch) const = 0;
  // Asks for what spectrumOf(entry) reads, ahead of the call.
  virtual void prefetch(std::size_t entry) const = 0;
};

// Every picture's outline transformed once (some 3 KB each), read in one
// pass over the table on the caller's connection and transformed on all
// cores a batch at a time.
class HeldOutlines : public RefreshOutlines {
 public:
  HeldOutlines(CatalogueStore& store, const HeldSections& sections, unsigned threads) {
    const std::size_t n = sections.imageKeys.size();
    // Storage only: each spectrum is made in place by the thread that
    // transforms it, so that the system's first touch of some 3 GB (pages
    // it zeroes) is spread over the threads too, not done on this one.
    static_assert(std::is_trivially_destructible<OutlineSpectrum>::value, "spectra are freed as storage");
    _spectra.reset(static_cast<OutlineSpectrum*>(std::malloc(std::max<std::size_t>(n, 1) * sizeof(OutlineSpectrum))));
    if (!_spectra) throw std::bad_alloc();
    plm_shapesearch::adviseLargePages(_spectra.get(), n * sizeof(OutlineSpectrum));
    constexpr std::size_t kRowsAtOnce = 16384;
    constexpr std::size_t kBytes = plm_shapesearch::kOutlineBlobBytes;
    std::vector<unsigned char> made(n, 0);
    std::vector<std::size_t> batch;
    std::vector<unsigned char> whole;
    std::vector<unsigned char> bytes(kRowsAtOnce * kBytes);
    auto transform = [&] {
      onThreads(batch.size(), threads, [&](std::size_t i) {
        // A BLOB of another length, or damaged, is no outline: the fused
        // distance then counts it at the median.
        plm_shapesearch::OutlineDescriptor outline;
        if (whole[i]) plm_shapesearch::outlineFromBlob(&bytes[i * kBytes], kBytes, outline);
        new (&_spectra[batch[i]]) OutlineSpectrum(plm_shapesearch::outlineSpectrum(outline));
      });
      batch.clear();
      whole.clear();
    };
    store.readOutlineBlobs([&](std::int64_t key, const void* blob, std::size_t size) {
      const std::optional<std::size_t> entry = sections.entries.entryOf(key);
      if (!entry || made[*entry]) return;
      made[*entry] = 1;
      whole.push_back(size == kBytes ? 1 : 0);
      if (size == kBytes) std::memcpy(&bytes[batch.size() * kBytes], blob, kBytes);
      batch.push_back(*entry);
      if (batch.size() == kRowsAtOnce) transform();
    });
    transform();
    for (std::size_t e = 0; e < n; ++e)
      if (!made[e]) new (&_spectra[e]) OutlineSpectrum();
  }
  const OutlineSpectrum& spectrumOf(std::size_t entry, OutlineSpectrum&) const override { return _spectra[entry]; }
  void prefetch(std::size_t entry) const override {
    plm_shapesearch::prefetchBytes(&_spectra[entry], sizeof(OutlineSpectrum));
  }

 private:
  struct Free {
    void operator()(OutlineSpectrum* at) const { std::free(at); }
  };
  std::unique_ptr<OutlineSpectrum[], Free> _spectra;
};

// Some pictures' outline BLOBs as the catalogue holds them (1280 bytes
// each), read on the caller's connection (which sees what it has not
// committed yet) and then only read, by threads: each decoded and
// transformed where it is asked for.
class HeldOutlineBlobs : public RefreshOutlines {
 public:
  explicit HeldOutlineBlobs(const HeldSections& sections)
      : _sections(sections), _slotOf(sections.imageKeys.size(), kNotHeld) {}

  // The outlines of `entries` (distinct) in place of those held before;
  // those of every picture in one pass over the table.
  void read(CatalogueStore& store, const std::vector<std::size_t>& entries) {
    for (std::size_t e : _held) _slotOf[e] = kNotHeld;
    _held = entries;
    // A million pictures' outlines, read at random: large pages (MemoryHints.h).
    std::vector<unsigned char> bytes;
    bytes.reserve(entries.size() * plm_shapesearch::kOutlineBlobBytes);
    plm_shapesearch::adviseLargePages(bytes.data(), bytes.capacity());
    bytes.resize(entries.size() * plm_shapesearch::kOutlineBlobBytes);
    _bytes.swap(bytes);
    _whole.assign(entries.size(), 0);
    if (entries.size() == _slotOf.size()) {
      for (std::size_t slot = 0; slot < entries.size(); ++slot)
        _slotOf[entries[slot]] = static_cast<std::uint32_t>(slot);
      store.readOutlineBlobs([&](std::int64_t key, const void* blob, std::size_t size) {
        const std::optional<std::size_t> entry = _sections.entries.entryOf(key);
        // A BLOB of another length is no outline (outlineFromBlob refuses it).
        if (!entry || size != plm_shapesearch::kOutlineBlobBytes) return;
        const std::uint32_t slot = _slotOf[*entry];
        std::memcpy(&_bytes[std::size_t{slot} * plm_shapesearch::kOutlineBlobBytes], blob, size);
        _whole[slot] = 1;
      });
      return;
    }
    constexpr std::size_t kKeysAtOnce = 4096;
    std::vector<std::int64_t> keys;
    for (std::size_t start = 0; start < entries.size(); start += kKeysAtOnce) {
      const std::size_t count = std::min(kKeysAtOnce, entries.size() - start);
      keys.clear();
      for (std::size_t i = start; i < start + count; ++i) keys.push_back(_sections.imageKeys[entries[i]]);
      const std::vector<std::string> blobs = store.outlineBlobs(keys);
      for (std::size_t i = 0; i < count; ++i) {
        const std::size_t slot = start + i;
        _slotOf[entries[slot]] = static_cast<std::uint32_t>(slot);
        // A BLOB of another length is no outline (outlineFromBlob refuses it).
        if (blobs[i].size() != plm_shapesearch::kOutlineBlobBytes) continue;
        std::memcpy(&_bytes[slot * plm_shapesearch::kOutlineBlobBytes], blobs[i].data(), blobs[i].size());
        _whole[slot] = 1;
      }
    }
  }

  const OutlineSpectrum& spectrumOf(std::size_t entry, OutlineSpectrum& scratch) const override {
    plm_shapesearch::OutlineDescriptor outline;
    const std::uint32_t slot = _slotOf[entry];
    if (slot != kNotHeld && _whole[slot])
      plm_shapesearch::outlineFromBlob(&_bytes[std::size_t{slot} * plm_shapesearch::kOutlineBlobBytes],
                                       plm_shapesearch::kOutlineBlobBytes, outline);
    scratch = plm_shapesearch::outlineSpectrum(outline);
    return scratch;
  }
  void prefetch(std::size_t entry) const override {
    const std::uint32_t slot = _slotOf[entry];
    if (slot != kNotHeld)
      plm_shapesearch::prefetchBytes(&_bytes[std::size_t{slot} * plm_shapesearch::kOutlineBlobBytes],
                                     plm_shapesearch::kOutlineBlobBytes);
  }

 private:
  static constexpr std::uint32_t kNotHeld = 0xFFFFFFFFu;
  const HeldSections& _sections;
  std::vector<std::uint32_t> _slotOf;  // by entry
  std::vector<std::size_t> _held;
  std::vector<unsigned char> _bytes;
  std::vector<unsigned char> _whole;
};

// How many pictures' candidates are found at once: their results (a few
// kilobytes each) are held until they are applied in order.
constexpr std::size_t kCandidatesAtOnce = 4096;
// How many first passes one thread finds together: one scan of the
// store's codes serves them all.
constexpr std::size_t kFirstPassesAtOnce = 16;

// The first passes of entries[start + from, start + to) on this thread,
// into first[from, to): one scan of the store's codes serves them all.
void firstPassesOfGroup(const HeldSections& sections, const ShapeStoreCodes* codes,
                        const std::vector<std::size_t>& entries, std::size_t start, std::size_t from, std::size_t to,
                        std::vector<std::vector<Match>>& first) {
  std::vector<plm_shapesearch::SearchDescriptor> queries;
  for (std::size_t i = from; i < to; ++i) queries.push_back(sections.index.descriptorOf(entries[start + i]));
  std::vector<std::vector<std::size_t>> candidates;
  if (codes) candidates = codes->candidateEntries(queries, plm_shapesearch::kRerankDepth + 1);
  for (std::size_t i = from; i < to; ++i)
    first[i] = firstPassOf(sections, codes ? &candidates[i - from] : nullptr, entries[start + i], queries[i - from]);
}

// The candidates of each of `entries` fused (outlines left out): handed to
// `inThreads` on the thread that fused them (for work of its own entry
// only), then to `apply` one at a time, in order, on this thread. The first
// passes and the fused distances run on all cores, the outlines read on the
// caller's connection beforehand, held as `limits` says.
template <typename InThreads, typename Apply>
void forEachCandidates(CatalogueStore& store, const HeldSections& sections, const ShapeStoreCodes* codes,
                       const std::vector<std::size_t>& entries, const NeighbourRefreshLimits& limits,
                       InThreads&& inThreads, Apply&& apply) {
  const std::size_t n = sections.imageKeys.size();
  const unsigned threads = std::max(1u, std::min(std::thread::hardware_concurrency(), kMostRefreshThreads));
  // Fewer lists to make than would read every outline: only theirs are read.
  const bool few = entries.size() * plm_shapesearch::kRerankDepth < n;
  std::unique_ptr<HeldOutlines> transformed;
  std::unique_ptr<HeldOutlineBlobs> blobs;
  bool perBatch = false;
  if (!few && n <= limits.transformedOutlines) {
    transformed = std::make_unique<HeldOutlines>(store, sections, threads);
  } else {
    blobs = std::make_unique<HeldOutlineBlobs>(sections);
    perBatch = few || n > limits.heldOutlineBytes / plm_shapesearch::kOutlineBlobBytes;
    if (!perBatch) {
      std::vector<std::size_t> all(n);
      for (std::size_t e = 0; e < n; ++e) all[e] = e;
      blobs->read(store, all);
    }
  }
  const RefreshOutlines& outlines = transformed ? static_cast<const RefreshOutlines&>(*transformed) : *blobs;
  std::vector<plm_shapesearch::FusedCandidates> found;
  auto fuse = [&](std::size_t start, std::size_t i, const std::vector<Match>& candidates) {
    // The spectra compared where they are held, not copied: 300 copies of
    // some 3 KB a list were a catalogue's worth of memory traffic.
    OutlineSpectrum queryScratch;
    OutlineSpectrum scratch;
    const std::size_t e = entries[start + i];
    const OutlineSpectrum& query = outlines.spectrumOf(e, queryScratch);
    std::vector<double> distances;
    distances.reserve(candidates.size());
    for (std::size_t k = 0; k < candidates.size(); ++k) {
      if (k + 1 < candidates.size()) outlines.prefetch(candidates[k + 1].entry);
      distances.push_back(plm_shapesearch::outlineDistance(query, outlines.spectrumOf(candidates[k].entry, scratch)));
    }
    found[i] = plm_shapesearch::fuseDistances(candidates, std::move(distances));
    inThreads(e, found[i]);
  };
  // Read per batch, a batch's outlines are at most kOutlineBlobBytes times
  // its pictures and their candidates: a quarter of the batch bounds them.
  const std::size_t atOnce = perBatch ? kCandidatesAtOnce / 4 : kCandidatesAtOnce;
  for (std::size_t start = 0; start < entries.size(); start += atOnce) {
    const std::size_t count = std::min(atOnce, entries.size() - start);
    found.assign(count, plm_shapesearch::FusedCandidates());
    std::vector<std::vector<Match>> first(count);
    const std::size_t groups = (count + kFirstPassesAtOnce - 1) / kFirstPassesAtOnce;
    auto groupRange = [&](std::size_t group) {
      return std::make_pair(group * kFirstPassesAtOnce, std::min(count, (group + 1) * kFirstPassesAtOnce));
    };
    if (perBatch) {
      onThreads(groups, threads, [&](std::size_t group) {
        const auto [from, to] = groupRange(group);
        firstPassesOfGroup(sections, codes, entries, start, from, to, first);
      });
      std::vector<std::size_t> needed(entries.begin() + static_cast<std::ptrdiff_t>(start),
                                      entries.begin() + static_cast<std::ptrdiff_t>(start + count));
      for (const std::vector<Match>& matches : first)
        for (const Match& m : matches) needed.push_back(m.entry);
      std::sort(needed.begin(), needed.end());
      needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
      blobs->read(store, needed);
      onThreads(count, threads, [&](std::size_t i) { fuse(start, i, first[i]); });
    } else {
      // Each group's first passes fused on the thread that found them: one
      // wait for the slowest thread a batch, not two.
      onThreads(groups, threads, [&](std::size_t group) {
        const auto [from, to] = groupRange(group);
        firstPassesOfGroup(sections, codes, entries, start, from, to, first);
        for (std::size_t i = from; i < to; ++i) {
          fuse(start, i, first[i]);
          first[i] = std::vector<Match>();
        }
      });
    }
    for (std::size_t i = 0; i < count; ++i) apply(entries[start + i], found[i]);
  }
}

// `entries` in the order the codes' rows hold them (list by list; any the
// codes do not hold last, in their own order). Pictures taken in that order
// one after another probe the same coarse lists and share most candidates,
// so the threads working on a batch read the codes, descriptors and
// outlines of one neighbourhood while they are in the caches, not a
// catalogue's worth at random (at a million pictures a sixth of the
// refresh's time). Each list is what it would be in any order.
std::vector<std::size_t> inRowOrder(const ShapeStoreCodes* codes, std::vector<std::size_t> entries, std::size_t n) {
  if (!codes) return entries;
  constexpr std::uint32_t kNoRow = 0xFFFFFFFFu;
  std::vector<std::uint32_t> rowOf(n, kNoRow);
  const std::vector<std::uint32_t>& rows = codes->rowEntries();
  for (std::size_t r = 0; r < rows.size() && r < kNoRow; ++r)
    if (rows[r] < n && rowOf[rows[r]] == kNoRow) rowOf[rows[r]] = static_cast<std::uint32_t>(r);
  std::stable_sort(entries.begin(), entries.end(), [&](std::size_t a, std::size_t b) { return rowOf[a] < rowOf[b]; });
  return entries;
}

// The shape store's codes for the refresh's first passes, when the store
// is of the descriptors read (same search revision, same count) and a
// first pass is a choice at all; else null, and every descriptor is
// scanned.
std::unique_ptr<const ShapeStoreCodes> storeCodesFor(CatalogueStore& store, const HeldSections& sections,
                                                     const std::string& state, const CodeProbing& probing) {
  if (state.empty() || sections.imageKeys.size() <= storeShortlist(plm_shapesearch::kRerankDepth + 1)) return nullptr;
  try {
    std::shared_ptr<const ShapeStore> shapes = catalogueShapeStore(store);
    if (!shapes || neighboursStateOf(shapes->size(), shapes->revision()) != state) return nullptr;
    return ShapeStore::heldCodes(std::move(shapes), probing);
  } catch (const CatalogueError&) {
    return nullptr;
  }
}

}  // namespace

EntryKeys::EntryKeys(const std::vector<std::int64_t>& imageKeys) {
  std::int64_t largest = -1;
  bool negative = false;
  for (std::int64_t key : imageKeys) {
    largest = std::max(largest, key);
    negative = negative || key < 0;
  }
  if (!negative && imageKeys.size() < kNoEntry &&
      static_cast<std::uint64_t>(largest) < kDenseKeysPerEntry * imageKeys.size() + kDenseKeysAnyway) {
    _dense.assign(static_cast<std::size_t>(largest + 1), kNoEntry);
    for (std::size_t i = 0; i < imageKeys.size(); ++i)
      _dense[static_cast<std::size_t>(imageKeys[i])] = static_cast<std::uint32_t>(i);
    return;
  }
  _sorted.reserve(imageKeys.size());
  for (std::size_t i = 0; i < imageKeys.size(); ++i) _sorted.emplace_back(imageKeys[i], i);
  std::sort(_sorted.begin(), _sorted.end());
}

std::optional<std::size_t> EntryKeys::entryOf(std::int64_t imageKey) const {
  if (!_dense.empty() || _sorted.empty()) {
    if (imageKey < 0 || static_cast<std::uint64_t>(imageKey) >= _dense.size()) return std::nullopt;
    const std::uint32_t entry = _dense[static_cast<std::size_t>(imageKey)];
    return entry == kNoEntry ? std::nullopt : std::optional<std::size_t>(entry);
  }
  const auto found = std::lower_bound(_sorted.begin(), _sorted.end(), std::make_pair(imageKey, std::size_t{0}));
  if (found == _sorted.end() || found->first != imageKey) return std::nullopt;
  return found->second;
}

std::string neighbourBlob(const NeighbourList& list, const std::vector<std::int64_t>& imageKeys) {
  std::string bytes;
  bytes.reserve(kScaleBytes + list.neighbours.size() * kNeighbourBytes);
  appendBytes(bytes, bitsOf(static_cast<float>(list.scale.shape)), sizeof(float));
  appendBytes(bytes, bitsOf(static_cast<float>(list.scale.outline)), sizeof(float));
  for (const StoredNeighbour& n : list.neighbours) {
    appendBytes(bytes, static_cast<std::uint64_t>(imageKeys[n.entry]), kKeyBytes);
    appendBytes(bytes, plm_shapesearch::halfOf(n.distance), sizeof(std::uint16_t));
  }
  return bytes;
}

bool neighbourListFromBlob(const std::string& blob, std::int64_t ownKey, const EntryKeys& entries, NeighbourList& list,
                           bool skipUnknown) {
  list = NeighbourList();
  if (blob.size() < kScaleBytes || (blob.size() - kScaleBytes) % kNeighbourBytes != 0) return false;
  const std::size_t count = (blob.size() - kScaleBytes) / kNeighbourBytes;
  if (count > plm_shapesearch::kNeighbourListLength) return false;
  const auto* b = reinterpret_cast<const unsigned char*>(blob.data());
  NeighbourList read;
  read.scale.shape = floatOfBits(static_cast<std::uint32_t>(bytesAt(b, sizeof(float))));
  read.scale.outline = floatOfBits(static_cast<std::uint32_t>(bytesAt(b + sizeof(float), sizeof(float))));
  if (!positiveFinite(read.scale.shape) || !positiveFinite(read.scale.outline)) return false;
  std::unordered_set<std::int64_t> seen;
  float last = 0.0f;
  for (std::size_t k = 0; k < count; ++k) {
    const unsigned char* at = b + kScaleBytes + k * kNeighbourBytes;
    const auto key = static_cast<std::int64_t>(bytesAt(at, kKeyBytes));
    const float distance = plm_shapesearch::floatOfHalf(static_cast<std::uint16_t>(bytesAt(at + kKeyBytes, 2)));
    if (!(distance >= last) || !std::isfinite(distance) || key == ownKey || !seen.insert(key).second) return false;
    last = distance;
    const std::optional<std::size_t> entry = entries.entryOf(key);
    if (!entry) {
      if (skipUnknown) continue;
      return false;
    }
    read.neighbours.push_back({*entry, distance});
  }
  list = std::move(read);
  return true;
}

HeldSections readHeldSections(CatalogueStore& store, std::string& state) {
  std::int64_t revision = 0;
  const bool revised = store.searchRevision(revision);
  HeldSections sections;
  store.readSearchDescriptors(sections.index, sections.imageKeys);
  sections.entries = EntryKeys(sections.imageKeys);
  // A catalogue without a search revision has nothing to know its lists by.
  state = revised ? neighboursStateOf(sections.imageKeys.size(), revision) : std::string();
  return sections;
}

std::string neighboursStateOf(std::size_t pictures, std::int64_t searchRevision) {
  char hex[kHexDigits + 1];
  std::snprintf(hex, sizeof hex, "%016llx",
                static_cast<unsigned long long>(static_cast<std::uint64_t>(searchRevision)));
  return std::to_string(pictures) + ":" + hex;
}

CatalogueContextSource::CatalogueContextSource(CatalogueStore& store, const HeldSections& sections, bool useLists)
    : _store(store), _sections(sections), _useLists(useLists) {}

std::vector<plm_shapesearch::OutlineSpectrum> CatalogueContextSource::outlines(
    const std::vector<std::size_t>& entries) {
  std::vector<std::int64_t> keys;
  keys.reserve(entries.size());
  for (std::size_t e : entries) keys.push_back(_sections.imageKeys[e]);
  const std::vector<std::string> blobs = _store.outlineBlobs(keys);
  std::vector<plm_shapesearch::OutlineSpectrum> spectra;
  spectra.reserve(entries.size());
  plm_shapesearch::OutlineDescriptor outline;
  for (const std::string& blob : blobs) {
    // A damaged outline is no outline: the fused distance then counts it at
    // the median.
    plm_shapesearch::outlineFromBlob(blob.data(), blob.size(), outline);
    spectra.push_back(plm_shapesearch::outlineSpectrum(outline));
  }
  return spectra;
}

double CatalogueContextSource::shapeDistance(const plm_shapesearch::SearchDescriptor& query, std::size_t entry) {
  return plm_shapesearch::phaseAwareDistance(query, _sections.index.descriptorOf(entry));
}

double CatalogueContextSource::shapeDistance(std::size_t a, std::size_t b) {
  return plm_shapesearch::phaseAwareDistance(_sections.index.descriptorOf(a), _sections.index.descriptorOf(b));
}

std::vector<std::optional<NeighbourList>> CatalogueContextSource::neighbourLists(
    const std::vector<std::size_t>& entries) {
  std::vector<std::optional<NeighbourList>> lists(entries.size());
  if (!_useLists) return lists;
  std::vector<std::int64_t> keys;
  keys.reserve(entries.size());
  for (std::size_t e : entries) keys.push_back(_sections.imageKeys[e]);
  const std::vector<std::string> blobs = _store.neighbourBlobs(keys);
  for (std::size_t i = 0; i < entries.size(); ++i) {
    NeighbourList list;
    if (!blobs[i].empty() && neighbourListFromBlob(blobs[i], keys[i], _sections.entries, list, !_sections.whole))
      lists[i] = std::move(list);
  }
  return lists;
}

NeighbourRefresh refreshShapeNeighbours(CatalogueStore& store, bool rebuild, const NeighbourRefreshLimits& limits) {
  NeighbourRefresh refresh;
  std::string state;
  const HeldSections sections = readHeldSections(store, state);
  const std::string madeFor = store.neighboursMadeFor();
  const bool current = !state.empty() && madeFor == state;
  const std::size_t n = sections.imageKeys.size();
  // Up to kRerankDepth + 1 pictures every picture is each other's
  // candidate, and a rebuild costs what the incremental update would: the
  // lists are then exactly a rebuild's whatever order pictures came in.
  const bool small = n <= plm_shapesearch::kRerankDepth + 1;

  // The lists kept: those that decode whole (read even when the state row
  // says they are current: a damaged one is made again). While the lists
  // are behind the catalogue, a list naming a picture that has no list of
  // its own names a new picture under the key of one gone: made again too.
  std::vector<std::optional<NeighbourList>> lists(n);
  std::unique_ptr<const ShapeStoreCodes> codes;
  if (!rebuild && (current || (!madeFor.empty() && !small))) {
    std::vector<bool> hadList(n, false);  // a row, whether it decodes or not
    for (auto& [key, blob] : store.allNeighbourBlobs()) {
      const std::optional<std::size_t> entry = sections.entries.entryOf(key);
      if (!entry) continue;
      hadList[*entry] = true;
      NeighbourList list;
      if (neighbourListFromBlob(blob, key, sections.entries, list)) lists[*entry] = std::move(list);
    }
    if (current) {
      if (std::all_of(lists.begin(), lists.end(), [](const auto& list) { return list.has_value(); })) return refresh;
    } else {
      for (std::optional<NeighbourList>& list : lists)
        if (list && std::any_of(list->neighbours.begin(), list->neighbours.end(),
                                [&](const StoredNeighbour& s) { return !hadList[s.entry]; }))
          list.reset();
    }
    // New pictures are those that had no list while the lists were behind;
    // pictures whose list was only refused are made again but put into no
    // other list.
    std::vector<std::size_t> fresh;
    for (std::size_t e = 0; e < n && !current; ++e)
      if (!hadList[e]) fresh.push_back(e);
    std::vector<bool> changed(n, false);
    std::vector<bool> remade(n, false);  // made in this run, against every picture there is now
    std::vector<bool> isFresh(n, false);
    for (std::size_t e : fresh) isFresh[e] = true;
    std::vector<std::size_t> toMake;
    for (std::size_t e = 0; e < n; ++e)
      if (!lists[e]) toMake.push_back(e);
    codes = storeCodesFor(store, sections, state, limits.probing);
    forEachCandidates(
        store, sections, codes.get(), inRowOrder(codes.get(), std::move(toMake), n), limits,
        [](std::size_t, plm_shapesearch::FusedCandidates&) {},
        [&](std::size_t e, const plm_shapesearch::FusedCandidates& fused) {
          lists[e] = plm_shapesearch::neighbourListOf(fused);
          changed[e] = true;
          remade[e] = true;
          ++refresh.made;
          if (!isFresh[e]) return;
          for (std::size_t k = 0; k < fused.entries.size(); ++k) {
            const std::size_t other = fused.entries[k];
            if (!lists[other] || remade[other]) continue;
            const double distance =
                plm_shapesearch::fusedDistance(fused.shape[k], fused.outline[k], lists[other]->scale);
            if (insertNeighbour(*lists[other], e, static_cast<float>(distance)) && !changed[other]) {
              changed[other] = true;
              ++refresh.extended;
            }
          }
        });
    std::vector<std::pair<std::int64_t, std::string>> blobs;
    for (std::size_t e = 0; e < n; ++e)
      if (changed[e]) blobs.emplace_back(sections.imageKeys[e], neighbourBlob(*lists[e], sections.imageKeys));
    store.putNeighbourBlobs(blobs, state);
    return refresh;
  }

  refresh.rebuilt = true;
  codes = storeCodesFor(store, sections, state, limits.probing);
  std::vector<std::string> made(n);
  std::vector<std::size_t> all(n);
  for (std::size_t e = 0; e < n; ++e) all[e] = e;
  forEachCandidates(
      store, sections, codes.get(), inRowOrder(codes.get(), std::move(all), n), limits,
      [&](std::size_t e, plm_shapesearch::FusedCandidates& fused) {
        made[e] = neighbourBlob(plm_shapesearch::neighbourListOf(fused), sections.imageKeys);
        fused = plm_shapesearch::FusedCandidates();
      },
      [&](std::size_t, const plm_shapesearch::FusedCandidates&) { ++refresh.made; });
  // Written in the catalogue's order, whatever order they were made in.
  std::vector<std::pair<std::int64_t, std::string>> blobs;
  blobs.reserve(n);
  for (std::size_t e = 0; e < n; ++e) blobs.emplace_back(sections.imageKeys[e], std::move(made[e]));
  store.putNeighbourBlobs(blobs, state);
  return refresh;
}

}  // namespace plm_catalogue
