#include "ShapeStore.h"

#include <fcntl.h>
#include <sched.h>
#include <sys/mman.h>  // memfd_create
#include <sys/stat.h>
#include <unistd.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <random>
#include <thread>

#define XXH_INLINE_ALL
#include <xxhash.h>

#include "CatalogueError.h"
#include "CodeScanKernels.h"
#include "ShapeDistance.h"

namespace plm_catalogue {

using plm_shapesearch::kSearchValueCount;
using plm_shapesearch::SearchDescriptor;

constexpr char kMagic[8] = {'P', 'L', 'M', 'S', 'H', 'A', 'P', 'E'};
constexpr std::uint32_t kFormat = 1;

namespace {

constexpr std::size_t kAlignment = 64;
constexpr std::size_t kMagnitudeBytes = kSearchValueCount * sizeof(float);
constexpr std::size_t kCoefficientBytes = kSearchValueCount * sizeof(std::complex<float>);
// A record: its hash, the image key, the magnitudes, the coefficients.
constexpr std::size_t kKeyAt = 8;
constexpr std::size_t kMagnitudesAt = 16;
constexpr std::size_t kCoefficientsAt = kMagnitudesAt + kMagnitudeBytes;
constexpr std::size_t kRecordBytes = kCoefficientsAt + kCoefficientBytes;
constexpr unsigned kLargestCode = 255;
// The shortlist: this many times the entries asked for, and at least this
// many more; enough that the exact first pass finds the same nearest as an
// exhaustive one (bench/README.md, "Shape store").
constexpr std::size_t kShortlistFactor = 4;
constexpr std::size_t kShortlistExtra = 2000;
// The lists a query probes: this share of them, at least kLeastProbes.
constexpr std::size_t kProbeShareDivisor = 16;
constexpr std::size_t kLeastProbes = 8;
// Coarse lists: k-means over this many codes a list, this many rounds.
constexpr std::size_t kTrainingPerList = 32;
constexpr int kTrainingRounds = 8;
// The step is set so that all but this share of the values fit below 255.
constexpr double kSaturatedShare = 0.001;
constexpr std::size_t kScaleSample = 20000;
constexpr std::size_t kWriteBatch = 4096;
constexpr std::size_t kScanSlice = 16384;  // codes read at a time, 1.2 MB

bool littleEndianHost() {
  const std::uint16_t one = 1;
  unsigned char first;
  std::memcpy(&first, &one, 1);
  return first == 1;
}

std::uint64_t alignUp(std::uint64_t offset) { return (offset + kAlignment - 1) / kAlignment * kAlignment; }

std::uint64_t recordCheck(const unsigned char* record) { return XXH3_64bits(record + kKeyAt, kRecordBytes - kKeyAt); }

// The record's descriptor and key, when its hash holds.
bool fromRecord(const unsigned char* record, SearchDescriptor& descriptor, std::int64_t& key) {
  std::uint64_t check;
  std::memcpy(&check, record, sizeof check);
  if (check != recordCheck(record)) return false;
  std::memcpy(&key, record + kKeyAt, sizeof key);
  descriptor.magnitudes.resize(kSearchValueCount);
  descriptor.coefficients.resize(kSearchValueCount);
  std::memcpy(descriptor.magnitudes.data(), record + kMagnitudesAt, kMagnitudeBytes);
  std::memcpy(static_cast<void*>(descriptor.coefficients.data()), record + kCoefficientsAt, kCoefficientBytes);
  return true;
}

std::uint64_t structureCheck(const ShapeStoreHeader& header, const unsigned char* centroids,
                             const std::uint64_t* listStarts) {
  ShapeStoreHeader copy = header;
  copy.check = 0;
  XXH3_state_t state;
  XXH3_64bits_reset(&state);
  XXH3_64bits_update(&state, &copy, sizeof copy);
  XXH3_64bits_update(&state, centroids, header.lists * kCodeBytes);
  XXH3_64bits_update(&state, listStarts, (header.lists + 1) * sizeof(std::uint64_t));
  return XXH3_64bits_digest(&state);
}

// The sum of absolute differences of two codes: what every first pass
// spends its time on, so on x86-64 by the instruction made for it (SSE2,
// which every such processor has), four 16-byte halves of sums and the
// last 8 bytes.
// Code distances are at most this: a count of each fits a small table.
constexpr std::size_t kHistogramSize = kCodeBytes * kLargestCode + 1;
static_assert(kHistogramSize < (1u << 15), "distances compare as signed 16-bit values");

// Where the `wanted` smallest of the distances counted in `histogram` end:
// every distance below the threshold, and of those at it the first ones
// met, as many as are still wanted.
class ShortlistCut {
 public:
  template <typename Count>
  ShortlistCut(const std::vector<Count>& histogram, std::size_t wanted) {
    for (std::size_t below = 0; _threshold < histogram.size(); ++_threshold) {
      below += histogram[_threshold];
      if (below >= wanted) break;
    }
    _atThreshold = wanted;
    for (std::size_t d = 0; d < _threshold && d < histogram.size(); ++d) _atThreshold -= histogram[d];
  }
  // Whether none of the eight distances at `d` is among them: each past the
  // threshold, which takes() refuses leaving the cut as it was. Most rows
  // of a scan are past it.
  bool takesNoneOfEight(const std::uint16_t* d) const {
#if defined(__SSE2__)
    // Distances and the threshold are below 2^15 (kHistogramSize).
    const __m128i values = _mm_loadu_si128(reinterpret_cast<const __m128i*>(d));
    const __m128i past = _mm_cmpgt_epi16(values, _mm_set1_epi16(static_cast<short>(_threshold)));
    return _mm_movemask_epi8(past) == 0xFFFF;
#else
    for (std::size_t k = 0; k < 8; ++k)
      if (d[k] <= _threshold) return false;
    return true;
#endif
  }
  // Whether the next distance met is among the `wanted`.
  bool takes(unsigned distance) {
    if (distance > _threshold) return false;
    if (distance == _threshold) {
      if (_atThreshold == 0) return false;
      --_atThreshold;
    }
    return true;
  }

 private:
  std::size_t _threshold = 0;
  std::size_t _atThreshold = 0;
};

// In the store's order, so that equal distances rank as in the whole; an
// entry named twice (damaged list entries) is read once.
void inStoreOrder(std::vector<std::size_t>& entries) {
  std::sort(entries.begin(), entries.end());
  entries.erase(std::unique(entries.begin(), entries.end()), entries.end());
}

// One query's code held for many rows: its blocks loaded once, not again
// for each row (a store into the rows' distances may, for all the compiler
// knows, change the bytes of the query).
class HeldCode {
 public:
#if defined(__SSE2__)
  static_assert(kCodeBytes == 4 * 16 + 8, "the code is four 16-byte blocks and 8 bytes");
  explicit HeldCode(const unsigned char* code)
      : _b0(blockAt(code, 0)),
        _b1(blockAt(code, 16)),
        _b2(blockAt(code, 32)),
        _b3(blockAt(code, 48)),
        _tail(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(code + 64))) {}
  // The sum of the absolute differences of the code's bytes and the row's.
  unsigned distanceTo(const unsigned char* row) const {
    __m128i sums =
        _mm_add_epi64(_mm_add_epi64(_mm_sad_epu8(_b0, blockAt(row, 0)), _mm_sad_epu8(_b1, blockAt(row, 16))),
                      _mm_add_epi64(_mm_sad_epu8(_b2, blockAt(row, 32)), _mm_sad_epu8(_b3, blockAt(row, 48))));
    sums = _mm_add_epi64(sums, _mm_sad_epu8(_tail, _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row + 64))));
    return static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
  }

 private:
  static __m128i blockAt(const unsigned char* at, std::size_t offset) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i*>(at + offset));
  }
  __m128i _b0, _b1, _b2, _b3, _tail;
#else
  explicit HeldCode(const unsigned char* code) { std::memcpy(_code, code, kCodeBytes); }
  unsigned distanceTo(const unsigned char* row) const {
    unsigned sum = 0;
    for (std::size_t i = 0; i < kCodeBytes; ++i) sum += static_cast<unsigned>(std::abs(int{_code[i]} - int{row[i]}));
    return sum;
  }

 private:
  unsigned char _code[kCodeBytes];
#endif
};

unsigned codeDistance(const unsigned char* a, const unsigned char* b) { return HeldCode(a).distanceTo(b); }

// codeDistance(code, row) of each of `count` rows side by side, into `out`.
void codeDistances(const unsigned char* code, const unsigned char* rows, std::size_t count, std::uint16_t* out) {
#if VYX_AVX2_KERNELS
  static const bool avx2 = VyxProcessorHasAvx2();
  if (avx2) {
    codeDistancesAvx2(code, rows, count, out);
    return;
  }
#endif
  const HeldCode held(code);
  for (std::size_t i = 0; i < count; ++i) out[i] = static_cast<std::uint16_t>(held.distanceTo(rows + i * kCodeBytes));
}

void quantise(const float* magnitudes, float scale, unsigned char* code) {
  for (std::size_t i = 0; i < kSearchValueCount; ++i) {
    const float steps = std::nearbyint(magnitudes[i] / scale);
    code[i] = static_cast<unsigned char>(std::clamp(steps, 0.0f, static_cast<float>(kLargestCode)));
  }
  for (std::size_t i = kSearchValueCount; i < kCodeBytes; ++i) code[i] = 0;
}

std::size_t nearestCentroid(const unsigned char* code, const unsigned char* centroids, std::size_t lists) {
  std::size_t best = 0;
  unsigned bestDistance = ~0u;
  for (std::size_t list = 0; list < lists; ++list) {
    const unsigned d = codeDistance(code, centroids + list * kCodeBytes);
    if (d < bestDistance) {
      bestDistance = d;
      best = list;
    }
  }
  return best;
}

// The `probes` lists (of `lists`) whose centres are nearest to `code`,
// nearest first; the one list where there is one.
std::vector<std::size_t> nearestListsOf(const unsigned char* code, const unsigned char* centroids, std::size_t lists,
                                        std::size_t probes) {
  if (lists == 1) return {0};
  std::vector<std::pair<unsigned, std::size_t>> byDistance(lists);
  for (std::size_t list = 0; list < lists; ++list)
    byDistance[list] = {codeDistance(code, centroids + list * kCodeBytes), list};
  probes = std::min(probes, lists);
  std::partial_sort(byDistance.begin(), byDistance.begin() + static_cast<std::ptrdiff_t>(probes), byDistance.end());
  std::vector<std::size_t> nearest;
  for (std::size_t i = 0; i < probes; ++i) nearest.push_back(byDistance[i].second);
  return nearest;
}

// The cores this process may run on.
std::size_t usableCores() {
  cpu_set_t cores;
  if (sched_getaffinity(0, sizeof cores, &cores) == 0) return static_cast<std::size_t>(CPU_COUNT(&cores));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Runs work(first, last) over [0, count) on the cores this process may use.
template <typename Work>
void inParallel(std::size_t count, Work&& work) {
  const std::size_t threads = std::max<std::size_t>(1, std::min<std::size_t>(usableCores(), count / 4096 + 1));
  std::vector<std::thread> running;
  for (std::size_t t = 1; t < threads; ++t)
    running.emplace_back([&, t] { work(count * t / threads, count * (t + 1) / threads); });
  work(0, count / threads);
  for (std::thread& thread : running) thread.join();
}

// Coarse centres by k-means (L1 assignment, mean update) over a sample of
// the codes; a list left empty takes a code of the sample at random.
std::vector<unsigned char> trainCentroids(const std::vector<unsigned char>& codes, std::size_t entries,
                                          std::size_t lists) {
  std::mt19937_64 random(0x5eed);
  const std::size_t sampled = std::min(entries, lists * kTrainingPerList);
  std::vector<std::size_t> sample(sampled);
  for (std::size_t i = 0; i < sampled; ++i) sample[i] = i * entries / sampled;
  std::vector<unsigned char> centroids(lists * kCodeBytes);
  for (std::size_t list = 0; list < lists; ++list)
    std::memcpy(&centroids[list * kCodeBytes], &codes[sample[(list * sampled) / lists] * kCodeBytes], kCodeBytes);
  std::vector<std::size_t> assigned(sampled);
  for (int round = 0; round < kTrainingRounds; ++round) {
    inParallel(sampled, [&](std::size_t first, std::size_t last) {
      for (std::size_t i = first; i < last; ++i)
        assigned[i] = nearestCentroid(&codes[sample[i] * kCodeBytes], centroids.data(), lists);
    });
    std::vector<double> sums(lists * kCodeBytes, 0.0);
    std::vector<std::size_t> members(lists, 0);
    for (std::size_t i = 0; i < sampled; ++i) {
      ++members[assigned[i]];
      const unsigned char* code = &codes[sample[i] * kCodeBytes];
      for (std::size_t v = 0; v < kCodeBytes; ++v) sums[assigned[i] * kCodeBytes + v] += code[v];
    }
    for (std::size_t list = 0; list < lists; ++list) {
      unsigned char* centre = &centroids[list * kCodeBytes];
      if (members[list] == 0) {
        std::memcpy(centre, &codes[sample[random() % sampled] * kCodeBytes], kCodeBytes);
        continue;
      }
      for (std::size_t v = 0; v < kCodeBytes; ++v)
        centre[v] = static_cast<unsigned char>(std::lround(sums[list * kCodeBytes + v] / members[list]));
    }
  }
  return centroids;
}

// Codes (with the entry of each) arranged by `lists` coarse lists: their
// centres (trained where there is more than one list), where each list
// starts, and the codes and entries list by list, in their order within
// each list (ties at a shortlist's cut fall by it).
struct ListedCodes {
  std::vector<unsigned char> centroids;
  std::vector<std::uint64_t> starts;
  std::vector<std::uint32_t> entries;
  std::vector<unsigned char> codes;
};

ListedCodes inLists(const std::vector<unsigned char>& codes, const std::vector<std::uint32_t>& entries,
                    std::size_t lists) {
  const std::size_t rows = entries.size();
  ListedCodes listed;
  listed.centroids.assign(lists * kCodeBytes, 0);
  std::vector<std::uint32_t> listOf(rows, 0);
  if (lists > 1) {
    listed.centroids = trainCentroids(codes, rows, lists);
    inParallel(rows, [&](std::size_t first, std::size_t last) {
      for (std::size_t row = first; row < last; ++row)
        listOf[row] =
            static_cast<std::uint32_t>(nearestCentroid(&codes[row * kCodeBytes], listed.centroids.data(), lists));
    });
  }
  listed.starts.assign(lists + 1, 0);
  for (std::uint32_t list : listOf) ++listed.starts[list + 1];
  for (std::size_t list = 0; list < lists; ++list) listed.starts[list + 1] += listed.starts[list];
  listed.entries.resize(rows);
  listed.codes.resize(rows * kCodeBytes);
  std::vector<std::uint64_t> next(listed.starts.begin(), listed.starts.end() - 1);
  for (std::size_t row = 0; row < rows; ++row) {
    const std::uint64_t to = next[listOf[row]]++;
    listed.entries[to] = entries[row];
    std::memcpy(&listed.codes[to * kCodeBytes], &codes[row * kCodeBytes], kCodeBytes);
  }
  return listed;
}

bool writeAll(int fd, const void* data, std::size_t bytes, std::uint64_t at) {
  const auto* p = static_cast<const char*>(data);
  while (bytes > 0) {
    const ssize_t wrote = ::pwrite(fd, p, bytes, static_cast<off_t>(at));
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    p += wrote;
    bytes -= static_cast<std::size_t>(wrote);
    at += static_cast<std::uint64_t>(wrote);
  }
  return true;
}

bool readAll(int fd, void* data, std::size_t bytes, std::uint64_t at) {
  auto* p = static_cast<char*>(data);
  while (bytes > 0) {
    const ssize_t got = ::pread(fd, p, bytes, static_cast<off_t>(at));
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) return false;
    p += got;
    bytes -= static_cast<std::size_t>(got);
    at += static_cast<std::uint64_t>(got);
  }
  return true;
}

// Whether [at, at + count * size) lies in a file of `bytes`, aligned.
bool sectionFits(std::uint64_t at, std::uint64_t count, std::uint64_t size, std::uint64_t bytes) {
  if (at % kAlignment != 0 || at > bytes) return false;
  return count <= (bytes - at) / size;
}

}  // namespace

// ---- reading ----

std::shared_ptr<ShapeStore> ShapeStore::open(int fd, std::string& why) {
  if (!littleEndianHost()) {
    why = "shape stores are read on little-endian processors only";
    return nullptr;
  }
  struct stat info;
  if (fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    why = "not a regular file";
    return nullptr;
  }
  const auto bytes = static_cast<std::uint64_t>(info.st_size);
  if (bytes < sizeof(ShapeStoreHeader)) {
    why = "truncated (" + std::to_string(bytes) + " bytes)";
    return nullptr;
  }
  std::shared_ptr<ShapeStore> store(new ShapeStore());
  ShapeStoreHeader& header = store->_header;
  if (!readAll(fd, &header, sizeof header, 0)) {
    why = std::string("cannot read it: ") + std::strerror(errno);
    return nullptr;
  }
  if (std::memcmp(header.magic, kMagic, sizeof kMagic) != 0) {
    why = "not a plmimage shape store";
    return nullptr;
  }
  if (header.format != kFormat || header.values != kSearchValueCount || header.codeBytes != kCodeBytes ||
      header.recordBytes != kRecordBytes) {
    why = "made by another plmimage (format " + std::to_string(header.format) + ")";
    return nullptr;
  }
  if (header.fileBytes != bytes) {
    why =
        "truncated or extended (" + std::to_string(bytes) + " bytes, " + std::to_string(header.fileBytes) + " written)";
    return nullptr;
  }
  const std::uint64_t entries = header.entries;
  const std::uint64_t lists = header.lists;
  const bool fits = lists >= 1 && sectionFits(header.recordsAt, entries, kRecordBytes, bytes) &&
                    sectionFits(header.centroidsAt, lists, kCodeBytes, bytes) &&
                    sectionFits(header.listStartsAt, lists + 1, sizeof(std::uint64_t), bytes) &&
                    sectionFits(header.listEntriesAt, entries, sizeof(std::uint32_t), bytes) &&
                    sectionFits(header.codesAt, entries, kCodeBytes, bytes) &&
                    entries <= std::numeric_limits<std::uint32_t>::max();
  if (!fits) {
    why = "damaged (its sections lie outside the file)";
    return nullptr;
  }
  // The centres and starts of the lists, checked with the header: what
  // says where to read must hold before anything is read by it.
  store->_centroids.resize(static_cast<std::size_t>(lists * kCodeBytes));
  store->_listStarts.resize(static_cast<std::size_t>(lists + 1));
  if (!readAll(fd, store->_centroids.data(), store->_centroids.size(), header.centroidsAt) ||
      !readAll(fd, store->_listStarts.data(), store->_listStarts.size() * sizeof(std::uint64_t), header.listStartsAt)) {
    why = std::string("cannot read it: ") + std::strerror(errno);
    return nullptr;
  }
  if (structureCheck(header, store->_centroids.data(), store->_listStarts.data()) != header.check) {
    why = "damaged (its header or lists do not match their check)";
    return nullptr;
  }
  const std::vector<std::uint64_t>& starts = store->_listStarts;
  bool ordered = starts[0] == 0 && starts[lists] == entries;
  for (std::uint64_t list = 0; ordered && list < lists; ++list) ordered = starts[list] <= starts[list + 1];
  if (!ordered || !(header.scale > 0.0f) || !std::isfinite(header.scale)) {
    why = "damaged (its lists are out of order)";
    return nullptr;
  }
  store->_fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
  if (store->_fd < 0) {
    why = std::string("cannot keep it open: ") + std::strerror(errno);
    return nullptr;
  }
  store->_entries = static_cast<std::size_t>(entries);
  store->_lists = static_cast<std::size_t>(lists);
  store->_probes = std::max(kLeastProbes, store->_lists / kProbeShareDivisor);
  return store;
}

ShapeStore::~ShapeStore() {
  if (_fd >= 0) ::close(_fd);
}

std::int64_t ShapeStore::revision() const { return _header.revision; }
std::size_t ShapeStore::stale() const { return static_cast<std::size_t>(_header.stale); }

void ShapeStore::readRecords(const std::vector<std::size_t>& entries, StoreCandidates& into) const {
  unsigned char record[kRecordBytes];
  SearchDescriptor descriptor;
  into.index.reserve(entries.size());
  for (std::size_t entry : entries) {
    std::int64_t key = 0;
    if (!readAll(_fd, record, kRecordBytes, _header.recordsAt + entry * kRecordBytes) ||
        !fromRecord(record, descriptor, key) || !into.index.add(descriptor)) {
      _damaged.store(true);
      continue;
    }
    into.entries.push_back(entry);
    into.imageKeys.push_back(key);
  }
}

std::vector<std::size_t> ShapeStore::nearestLists(const unsigned char* code) const {
  return nearestListsOf(code, _centroids.data(), _lists, _probes);
}

std::size_t storeShortlist(std::size_t count) { return std::max(count * kShortlistFactor, count + kShortlistExtra); }

StoreCandidates ShapeStore::candidates(const SearchDescriptor& query, std::size_t count) const {
  StoreCandidates found;
  if (query.magnitudes.size() != kSearchValueCount) return found;
  std::vector<std::size_t> entries;
  if (candidateEntries(query, count, nullptr, entries)) readRecords(entries, found);
  return found;
}

std::unique_ptr<const ShapeStoreCodes> ShapeStore::heldCodes(std::shared_ptr<const ShapeStore> store,
                                                             const CodeProbing& probing) {
  if (!store) return nullptr;
  const ShapeStore& s = *store;
  std::unique_ptr<ShapeStoreCodes> held(new ShapeStoreCodes(std::move(store)));
  const std::vector<std::uint64_t>& _listStarts = s._listStarts;
  const std::uint64_t rows = _listStarts.empty() ? 0 : _listStarts.back();
  held->_codes.resize(static_cast<std::size_t>(rows * kCodeBytes));
  held->_rowEntries.resize(static_cast<std::size_t>(rows));
  if (!readAll(s._fd, held->_codes.data(), held->_codes.size(), s._header.codesAt) ||
      !readAll(s._fd, held->_rowEntries.data(), held->_rowEntries.size() * sizeof(std::uint32_t),
               s._header.listEntriesAt)) {
    s._damaged.store(true);
    return nullptr;
  }
  held->_centroids = s._centroids;
  held->_listStarts = s._listStarts;
  if (s._entries < probing.from || s._probes == 0) return held;
  const std::size_t share = std::max<std::size_t>(probing.share, 1);
  if (s._lists == 1) {
    const std::size_t lists = s._entries / std::max<std::size_t>(probing.perList, 1);
    if (lists < 2) return held;
    held->relist(lists);
  }
  const std::size_t lists = held->_listStarts.size() - 1;
  held->_probes = std::min(lists, std::max(kLeastProbes, lists / share));
  held->_shortlist = probing.shortlist;
  held->_ownProbing = true;
  return held;
}

void ShapeStoreCodes::relist(std::size_t lists) {
  ListedCodes listed = inLists(_codes, _rowEntries, lists);
  _codes = std::move(listed.codes);
  _rowEntries = std::move(listed.entries);
  _centroids = std::move(listed.centroids);
  _listStarts = std::move(listed.starts);
}

std::vector<std::size_t> ShapeStoreCodes::candidateEntries(const SearchDescriptor& query, std::size_t count) const {
  if (_ownProbing) return candidateEntries(std::vector<SearchDescriptor>{query}, count).front();
  std::vector<std::size_t> entries;
  if (query.magnitudes.size() != kSearchValueCount || !_store->candidateEntries(query, count, this, entries))
    entries.clear();
  return entries;
}

bool ShapeStore::candidateEntries(const SearchDescriptor& query, std::size_t count, const ShapeStoreCodes* held,
                                  std::vector<std::size_t>& entries) const {
  const std::size_t wanted = storeShortlist(count);
  if (wanted >= _entries) {
    for (std::size_t entry = 0; entry < _entries; ++entry) entries.push_back(entry);
    return true;
  }
  if (_probes == 0) {
    for (const StoreMatch& match : nearestOfAll(query, count)) entries.push_back(match.entry);
    std::sort(entries.begin(), entries.end());
    return true;
  }
  unsigned char code[kCodeBytes];
  quantise(query.magnitudes.data(), _header.scale, code);
  const std::vector<std::size_t> lists = _lists == 1 ? std::vector<std::size_t>{0} : nearestLists(code);
  // The code distance of every row of the probed lists, read a slice at a
  // time (or scanned where they are held), then the entries of the `wanted`
  // smallest by a count of each distance (they are small integers): two
  // passes, no sort.
  // Kept per thread between queries: a million rows fresh each time are
  // some 1500 pages the kernel zeroes and maps, as long as the scan itself.
  static thread_local std::vector<std::uint16_t> distances;
  static thread_local std::vector<std::uint32_t> rowEntries;
  distances.clear();
  rowEntries.clear();
  std::vector<unsigned char> codes(held ? 0 : kScanSlice * kCodeBytes);
  std::vector<std::uint32_t> slice(held ? 0 : kScanSlice);
  for (std::size_t list : lists) {
    for (std::uint64_t first = _listStarts[list]; first < _listStarts[list + 1]; first += kScanSlice) {
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(kScanSlice, _listStarts[list + 1] - first));
      const unsigned char* rows = nullptr;
      const std::uint32_t* rowsEntries = nullptr;
      if (held) {
        rows = held->_codes.data() + first * kCodeBytes;
        rowsEntries = held->_rowEntries.data() + first;
      } else {
        if (!readAll(_fd, codes.data(), n * kCodeBytes, _header.codesAt + first * kCodeBytes) ||
            !readAll(_fd, slice.data(), n * sizeof(std::uint32_t),
                     _header.listEntriesAt + first * sizeof(std::uint32_t))) {
          _damaged.store(true);
          return false;
        }
        rows = codes.data();
        rowsEntries = slice.data();
      }
      for (std::size_t i = 0; i < n; ++i)
        distances.push_back(static_cast<std::uint16_t>(codeDistance(code, rows + i * kCodeBytes)));
      rowEntries.insert(rowEntries.end(), rowsEntries, rowsEntries + n);
    }
  }
  std::vector<std::size_t> histogram(kHistogramSize, 0);
  for (std::uint16_t d : distances) ++histogram[d];
  ShortlistCut cut(histogram, wanted);
  for (std::size_t i = 0; i < distances.size(); ++i) {
    if (!cut.takes(distances[i])) continue;
    if (rowEntries[i] >= _entries) {
      _damaged.store(true);
      continue;
    }
    entries.push_back(rowEntries[i]);
  }
  inStoreOrder(entries);
  return true;
}

std::vector<std::vector<std::size_t>> ShapeStoreCodes::candidateEntries(const std::vector<SearchDescriptor>& queries,
                                                                        std::size_t count) const {
  const ShapeStore& store = *_store;
  std::vector<std::vector<std::size_t>> found(queries.size());
  const std::size_t wanted = _ownProbing && _shortlist > 0 ? std::max(count, _shortlist) : storeShortlist(count);
  const std::size_t lists = _listStarts.size() - 1;
  // What one query's scan keeps: its probed lists in the order it probes
  // them, where each list's distances begin among its own, and a count of
  // each distance.
  struct Scan {
    std::size_t query;
    unsigned char code[kCodeBytes];
    std::vector<std::size_t> lists;
    std::vector<std::uint64_t> startOf;  // by list; kNotProbed where it is not
    std::vector<std::uint16_t>* distances;
    std::vector<std::uint32_t>* histogram;
  };
  constexpr std::uint64_t kNotProbed = ~std::uint64_t{0};
  // Kept per thread between calls, as the one-query scan keeps its rows.
  static thread_local std::vector<std::vector<std::uint16_t>> distancesOf;
  static thread_local std::vector<std::vector<std::uint32_t>> histogramOf;
  std::vector<Scan> scans;
  for (std::size_t q = 0; q < queries.size(); ++q) {
    if (queries[q].magnitudes.size() != kSearchValueCount) continue;
    if (wanted >= store._entries || store._probes == 0) {
      // Every entry, or every record measured: no code is read.
      if (!store.candidateEntries(queries[q], count, this, found[q])) found[q].clear();
      continue;
    }
    Scan scan;
    scan.query = q;
    quantise(queries[q].magnitudes.data(), store._header.scale, scan.code);
    scan.lists = nearestListsOf(scan.code, _centroids.data(), lists, _ownProbing ? _probes : store._probes);
    scans.push_back(std::move(scan));
  }
  if (distancesOf.size() < scans.size()) {
    distancesOf.resize(scans.size());
    histogramOf.resize(scans.size());
  }
  for (std::size_t k = 0; k < scans.size(); ++k) {
    Scan& scan = scans[k];
    scan.startOf.assign(lists, kNotProbed);
    std::uint64_t rows = 0;
    for (std::size_t list : scan.lists) {
      scan.startOf[list] = rows;
      rows += _listStarts[list + 1] - _listStarts[list];
    }
    scan.distances = &distancesOf[k];
    scan.distances->resize(static_cast<std::size_t>(rows));
    scan.histogram = &histogramOf[k];
    scan.histogram->assign(kHistogramSize, 0);
  }
  // List by list, a block of rows at a time (in the first cache level),
  // each block compared with every query probing its list.
  constexpr std::size_t kBlockRows = 512;
  std::vector<Scan*> probing;
  for (std::size_t list = 0; list < lists; ++list) {
    probing.clear();
    for (Scan& scan : scans)
      if (scan.startOf[list] != kNotProbed) probing.push_back(&scan);
    if (probing.empty()) continue;
    const std::uint64_t listStart = _listStarts[list], listEnd = _listStarts[list + 1];
    for (std::uint64_t first = listStart; first < listEnd; first += kBlockRows) {
      const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(kBlockRows, listEnd - first));
      const unsigned char* rows = _codes.data() + first * kCodeBytes;
      for (Scan* scan : probing) {
        std::uint16_t* out = scan->distances->data() + scan->startOf[list] + (first - listStart);
        std::uint32_t* histogram = scan->histogram->data();
        codeDistances(scan->code, rows, n, out);
        for (std::size_t i = 0; i < n; ++i) ++histogram[out[i]];
      }
    }
  }
  // Each query's shortlist as its own scan takes it: its lists in the order
  // it probes them, ties at the cut the first met.
  for (const Scan& scan : scans) {
    ShortlistCut cut(*scan.histogram, wanted);
    std::vector<std::size_t>& entries = found[scan.query];
    const std::uint16_t* distances = scan.distances->data();
    for (std::size_t list : scan.lists) {
      const std::uint64_t listStart = _listStarts[list];
      const std::size_t n = static_cast<std::size_t>(_listStarts[list + 1] - listStart);
      for (std::size_t i = 0; i < n; ++i) {
        while (i + 8 <= n && cut.takesNoneOfEight(distances + i)) i += 8;
        if (i == n || !cut.takes(distances[i])) continue;
        const std::uint32_t entry = _rowEntries[static_cast<std::size_t>(listStart) + i];
        if (entry >= store._entries) {
          store._damaged.store(true);
          continue;
        }
        entries.push_back(entry);
      }
      distances += n;
    }
    inStoreOrder(entries);
  }
  return found;
}

std::vector<StoreMatch> ShapeStore::nearestOfAll(const SearchDescriptor& query, std::size_t count) const {
  // Every record, a batch at a time, the `count` nearest kept as
  // ShapeIndex keeps them: nearer first, equal distances by entry.
  auto nearer = [](const StoreMatch& a, const StoreMatch& b) {
    return a.distance < b.distance || (a.distance == b.distance && a.entry < b.entry);
  };
  std::vector<StoreMatch> kept;
  std::vector<unsigned char> batch(kWriteBatch * kRecordBytes);
  SearchDescriptor descriptor;
  for (std::size_t first = 0; first < _entries; first += kWriteBatch) {
    const std::size_t n = std::min(kWriteBatch, _entries - first);
    if (!readAll(_fd, batch.data(), n * kRecordBytes, _header.recordsAt + first * kRecordBytes)) {
      _damaged.store(true);
      return {};
    }
    for (std::size_t i = 0; i < n; ++i) {
      std::int64_t key = 0;
      if (!fromRecord(&batch[i * kRecordBytes], descriptor, key)) {
        _damaged.store(true);
        continue;
      }
      kept.push_back({first + i, key, plm_shapesearch::magnitudeDistance(query, descriptor)});
      if (kept.size() >= 2 * count + kWriteBatch) {
        std::nth_element(kept.begin(), kept.begin() + static_cast<std::ptrdiff_t>(count), kept.end(), nearer);
        kept.resize(count);
      }
    }
  }
  std::sort(kept.begin(), kept.end(), nearer);
  if (kept.size() > count) kept.resize(count);
  return kept;
}

std::vector<StoreMatch> ShapeStore::nearest(const SearchDescriptor& query, std::size_t count,
                                            plm_shapesearch::Ranking ranking) const {
  if (query.magnitudes.size() != kSearchValueCount || query.coefficients.size() != kSearchValueCount) return {};
  if (ranking == plm_shapesearch::Ranking::MagnitudeOnly) return nearestOfAll(query, count);
  const StoreCandidates found = candidates(query, std::max(count, plm_shapesearch::kRerankDepth));
  std::vector<StoreMatch> matches;
  for (const plm_shapesearch::Match& match : found.index.nearest(query, count, ranking))
    matches.push_back({found.entries[match.entry], found.imageKeys[match.entry], match.distance});
  return matches;
}

// ---- writing ----

struct ShapeStoreWriter::State {
  int fd;
  ShapeStoreHeader header{};
  std::size_t capacity = 0;
  std::size_t entries = 0;
  std::size_t sampleEvery = 1;
  std::vector<float> sample;         // magnitudes of some entries, for the code step
  std::vector<unsigned char> batch;  // records waiting to be written
  std::size_t batchStart = 0;
  std::size_t coarseFrom = kCoarseListsFrom;
  std::size_t perList = kEntriesPerList;
  bool failed = false;
  bool reserved = false;

  void flush() {
    if (batch.empty() || failed) return;
    failed = !writeAll(fd, batch.data(), batch.size(), header.recordsAt + batchStart * kRecordBytes);
    batchStart += batch.size() / kRecordBytes;
    batch.clear();
  }
};

ShapeStoreWriter::ShapeStoreWriter(int fd, std::int64_t revision) : _state(std::make_unique<State>()) {
  _state->fd = fd;
  _state->header.revision = revision;
}

ShapeStoreWriter::~ShapeStoreWriter() = default;

void ShapeStoreWriter::reserve(std::size_t descriptors) {
  State& s = *_state;
  if (s.reserved) return;
  s.reserved = true;
  s.capacity = std::min<std::size_t>(descriptors, std::numeric_limits<std::uint32_t>::max());
  s.header.recordsAt = alignUp(sizeof(ShapeStoreHeader));
  s.sampleEvery = std::max<std::size_t>(1, s.capacity / kScaleSample);
}

void ShapeStoreWriter::descriptor(std::int64_t imageKey, const SearchDescriptor& descriptor) {
  State& s = *_state;
  if (!s.reserved || s.entries >= s.capacity || descriptor.magnitudes.size() != kSearchValueCount ||
      descriptor.coefficients.size() != kSearchValueCount)
    return;
  if (s.entries % s.sampleEvery == 0)
    s.sample.insert(s.sample.end(), descriptor.magnitudes.begin(), descriptor.magnitudes.end());
  const std::size_t at = s.batch.size();
  s.batch.resize(at + kRecordBytes);
  unsigned char* record = &s.batch[at];
  std::memcpy(record + kKeyAt, &imageKey, sizeof imageKey);
  std::memcpy(record + kMagnitudesAt, descriptor.magnitudes.data(), kMagnitudeBytes);
  std::memcpy(record + kCoefficientsAt, static_cast<const void*>(descriptor.coefficients.data()), kCoefficientBytes);
  const std::uint64_t check = recordCheck(record);
  std::memcpy(record, &check, sizeof check);
  ++s.entries;
  if (s.batch.size() >= kWriteBatch * kRecordBytes) s.flush();
}

void ShapeStoreWriter::coarseLists(std::size_t from, std::size_t perList) {
  _state->coarseFrom = std::max<std::size_t>(from, 1);
  _state->perList = std::max<std::size_t>(perList, 1);
}

bool ShapeStoreWriter::finish(std::size_t stale, std::string& why) {
  State& s = *_state;
  if (!s.reserved) reserve(0);
  s.flush();
  ShapeStoreHeader& h = s.header;
  const std::size_t entries = s.entries;
  // The code step: the largest value but a few of the sample's, in 255 steps.
  float largest = 0.0f;
  if (!s.sample.empty()) {
    const auto kept = static_cast<std::size_t>(static_cast<double>(s.sample.size() - 1) * (1.0 - kSaturatedShare));
    std::nth_element(s.sample.begin(), s.sample.begin() + static_cast<std::ptrdiff_t>(kept), s.sample.end());
    largest = s.sample[kept];
  }
  const float scale = largest > 0.0f && std::isfinite(largest) ? largest / kLargestCode : 1.0f;
  // The codes, from the records written.
  std::vector<unsigned char> codes(entries * kCodeBytes);
  std::vector<unsigned char> chunk(kWriteBatch * kRecordBytes);
  float magnitudes[kSearchValueCount];
  for (std::size_t first = 0; first < entries && !s.failed; first += kWriteBatch) {
    const std::size_t n = std::min(kWriteBatch, entries - first);
    s.failed = !readAll(s.fd, chunk.data(), n * kRecordBytes, h.recordsAt + first * kRecordBytes);
    for (std::size_t i = 0; i < n && !s.failed; ++i) {
      std::memcpy(magnitudes, &chunk[i * kRecordBytes + kMagnitudesAt], kMagnitudeBytes);
      quantise(magnitudes, scale, &codes[(first + i) * kCodeBytes]);
    }
  }
  const std::size_t lists = entries >= s.coarseFrom ? std::max<std::size_t>(1, entries / s.perList) : 1;
  ListedCodes listed;
  {
    std::vector<std::uint32_t> byEntry(entries);
    for (std::size_t e = 0; e < entries; ++e) byEntry[e] = static_cast<std::uint32_t>(e);
    listed = inLists(codes, byEntry, lists);
  }
  codes.clear();
  codes.shrink_to_fit();
  const std::vector<unsigned char>& centroids = listed.centroids;
  const std::vector<std::uint64_t>& listStarts = listed.starts;
  const std::vector<std::uint32_t>& listEntries = listed.entries;
  const std::vector<unsigned char>& listCodes = listed.codes;

  std::memcpy(h.magic, kMagic, sizeof kMagic);
  h.format = kFormat;
  h.values = kSearchValueCount;
  h.codeBytes = kCodeBytes;
  h.recordBytes = kRecordBytes;
  h.entries = entries;
  h.lists = lists;
  h.stale = stale;
  h.scale = scale;
  h.centroidsAt = alignUp(h.recordsAt + entries * kRecordBytes);
  h.listStartsAt = alignUp(h.centroidsAt + lists * kCodeBytes);
  h.listEntriesAt = alignUp(h.listStartsAt + (lists + 1) * sizeof(std::uint64_t));
  h.codesAt = alignUp(h.listEntriesAt + entries * sizeof(std::uint32_t));
  h.fileBytes = h.codesAt + entries * kCodeBytes;
  h.check = structureCheck(h, centroids.data(), listStarts.data());
  const bool written =
      !s.failed && writeAll(s.fd, centroids.data(), centroids.size(), h.centroidsAt) &&
      writeAll(s.fd, listStarts.data(), listStarts.size() * sizeof(std::uint64_t), h.listStartsAt) &&
      writeAll(s.fd, listEntries.data(), listEntries.size() * sizeof(std::uint32_t), h.listEntriesAt) &&
      writeAll(s.fd, listCodes.data(), listCodes.size(), h.codesAt) &&
      ftruncate(s.fd, static_cast<off_t>(h.fileBytes)) == 0 && writeAll(s.fd, &h, sizeof h, 0) && fsync(s.fd) == 0;
  if (!written) why = std::strerror(errno ? errno : EIO);
  return written;
}

// ---- beside the catalogue ----

std::string shapeStorePath(const std::string& location) { return location + "-shapes"; }

namespace {

struct FileDescriptor {
  int fd = -1;
  explicit FileDescriptor(int f) : fd(f) {}
  ~FileDescriptor() {
    if (fd >= 0) ::close(fd);
  }
  FileDescriptor(const FileDescriptor&) = delete;
  FileDescriptor& operator=(const FileDescriptor&) = delete;
};

// Streams the catalogue's descriptors into a store written at `fd`.
std::shared_ptr<ShapeStore> buildInto(int fd, CatalogueStore& store, std::int64_t revision, std::string& why) {
  ShapeStoreWriter writer(fd, revision);
  const std::size_t unusable = store.readSearchDescriptors(writer);
  const std::size_t stale = store.sectionsWithoutSearchDescriptor() + unusable;
  if (!writer.finish(stale, why)) return nullptr;
  return ShapeStore::open(fd, why);
}

std::shared_ptr<ShapeStore> buildInMemory(CatalogueStore& store, std::int64_t revision) {
  FileDescriptor memory(memfd_create("plmimage-shapes", MFD_CLOEXEC));
  if (memory.fd < 0)
    throw CatalogueError("cannot make the shape index of '" + store.location() + "': " + std::strerror(errno));
  std::string why;
  std::shared_ptr<ShapeStore> built = buildInto(memory.fd, store, revision, why);
  if (!built) throw CatalogueError("cannot make the shape index of '" + store.location() + "': " + why);
  return built;
}

}  // namespace

std::shared_ptr<ShapeStore> catalogueShapeStore(CatalogueStore& store, bool rebuild) {
  std::int64_t revision = 0;
  const bool revised = store.searchRevision(revision);
  const std::string path = shapeStorePath(store.location());
  if (revised && !rebuild) {
    FileDescriptor existing(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
    std::string why;
    if (existing.fd >= 0) {
      std::shared_ptr<ShapeStore> found = ShapeStore::open(existing.fd, why);
      if (found && found->revision() == revision) return found;
    }
  }
  if (!revised) return buildInMemory(store, revision);
  // A file of its own in the same folder, renamed over the old one once
  // whole; left in memory when the folder refuses it.
  std::string temporary = path + ".XXXXXX";
  FileDescriptor file(mkstemp(temporary.data()));
  if (file.fd < 0) return buildInMemory(store, revision);
  fchmod(file.fd, S_IRUSR | S_IWUSR | S_IRGRP | S_IROTH);
  std::string why;
  std::shared_ptr<ShapeStore> built = buildInto(file.fd, store, revision, why);
  std::int64_t after = 0;
  const bool unchanged = built && store.searchRevision(after) && after == revision;
  if (!unchanged || std::rename(temporary.c_str(), path.c_str()) != 0) ::unlink(temporary.c_str());
  return built ? built : buildInMemory(store, revision);
}

}  // namespace plm_catalogue
