// The neighbour lists of a catalogue's section pictures: for each, its
// kNeighbourListLength nearest pictures by fused distance
// (shapesearch/ContextRanking.h), which the context stage of `similar --db`
// reads for its candidates instead of comparing them with each other, and
// whose entries it adds to the candidates.
//
// `index` keeps them (refreshShapeNeighbours, after its writes): the lists
// of new pictures are made, each new picture is put into the lists of the
// pictures among its own candidates that it comes nearer to than their
// farthest, and a list that names a picture gone (or a key taken since by
// another picture) is made again; with no lists yet, or no more pictures
// than the first passes keep (kRerankDepth + 1), all are made. The
// lists a picture would get from a rebuild can differ from those kept so
// (a picture whose nearest are among the new ones but that is not among
// their candidates, and each list's scale, the medians of its own
// candidates, is that of when it was made): tests bound the difference.
// Each list's first passes are those of the picture as a query: in a
// catalogue larger than the shape store's shortlist, from the store's
// codes (held in memory once for the whole refresh, when the store is of
// the very descriptors read; in a large catalogue only those of the coarse
// lists nearest the picture, NeighbourRefreshLimits), else over every
// descriptor.
//
// The state row says which search descriptors the lists were made for (a
// count and the catalogue's search revision, which moves whenever they
// change). A query uses the lists only when it matches the shape store it
// ranks with (ShapeStore.h), and a list only when its BLOB decodes whole and
// names pictures of the catalogue; otherwise the stage compares the
// candidates with each other, as the folder form does.
//
// The BLOB: the list's scale (two IEEE-754 single-precision floats, the
// shape and outline medians), then per neighbour, nearest first, its image
// key (eight bytes, two's complement) and the fused distance (IEEE-754 half
// precision), all least significant byte first: 208 bytes for 20.
#ifndef PLM_CATALOGUE_SHAPE_NEIGHBOURS_H
#define PLM_CATALOGUE_SHAPE_NEIGHBOURS_H

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "CatalogueStore.h"
#include "ContextRanking.h"
#include "ShapeIndex.h"
#include "ShapeStore.h"

namespace plm_catalogue {

// Entries of a section index by image key.
class EntryKeys {
 public:
  EntryKeys() = default;
  explicit EntryKeys(const std::vector<std::int64_t>& imageKeys);
  std::optional<std::size_t> entryOf(std::int64_t imageKey) const;

 private:
  static constexpr std::uint32_t kNoEntry = 0xFFFFFFFFu;
  std::vector<std::uint32_t> _dense;                          // entry by key, when keys are dense
  std::vector<std::pair<std::int64_t, std::size_t>> _sorted;  // otherwise, by key
};

// Section pictures' search descriptors in memory, entry by entry: all of
// a catalogue's, as the lists are made from, or the first pass's candidates
// of one query (`whole` false), as the context stage reads them.
struct HeldSections {
  plm_shapesearch::ShapeIndex index;
  std::vector<std::int64_t> imageKeys;  // of each entry of the index
  EntryKeys entries;                    // the entries by image key
  // False when the index holds only some of the catalogue's pictures: a
  // list's neighbour not among them is passed over, not a sign of damage.
  bool whole = true;
};

// Every usable search descriptor of a catalogue; `state`, what lists made
// from them are made for (the search revision is read first: a change in
// between leaves the lists stale, never trusted).
HeldSections readHeldSections(CatalogueStore& store, std::string& state);

std::string neighbourBlob(const plm_shapesearch::NeighbourList& list, const std::vector<std::int64_t>& imageKeys);
// False for a BLOB that is not a whole list: wrong length, a scale or
// distance not finite and positive, distances out of order, a key twice,
// the list's own key, or (unless `skipUnknown`, when such neighbours are
// left out) a key that is no entry.
[[nodiscard]] bool neighbourListFromBlob(const std::string& blob, std::int64_t ownKey, const EntryKeys& entries,
                                         plm_shapesearch::NeighbourList& list, bool skipUnknown = false);

// What lists are made for: "N:REVISION", the number of pictures with a
// usable search descriptor and the search revision they were read at.
std::string neighboursStateOf(std::size_t pictures, std::int64_t searchRevision);

// The stage's reads from a catalogue: outlines and lists by the index's
// entries. With `useLists` false (the state row does not match) it has none.
class CatalogueContextSource : public plm_shapesearch::ContextSource {
 public:
  CatalogueContextSource(CatalogueStore& store, const HeldSections& sections, bool useLists);
  std::vector<plm_shapesearch::OutlineSpectrum> outlines(const std::vector<std::size_t>& entries) override;
  double shapeDistance(const plm_shapesearch::SearchDescriptor& query, std::size_t entry) override;
  double shapeDistance(std::size_t a, std::size_t b) override;
  std::vector<std::optional<plm_shapesearch::NeighbourList>> neighbourLists(
      const std::vector<std::size_t>& entries) override;

 private:
  CatalogueStore& _store;
  const HeldSections& _sections;
  bool _useLists;
};

struct NeighbourRefresh {
  bool rebuilt = false;      // every list made anew
  std::size_t made = 0;      // lists made (new pictures, damaged or stale lists)
  std::size_t extended = 0;  // lists a new picture was put into
};

// How the refresh holds the outlines it compares (each read once on the
// caller's connection, before the threads compare them), when as many lists
// are to be made as would read them all anyway: a catalogue of up to
// `transformedOutlines` pictures all of them transformed (some 3 KB each, as
// many as take 4 GiB: 1.39 million); a larger one all of them as stored
// (1280 bytes each) while they take at most `heldOutlineBytes`. Otherwise,
// batch by batch, those of its pictures and their candidates. Each way makes
// the same lists: tests take them all.
//
// The first passes of a catalogue of `probing.from` pictures or more scan
// the codes of the nearest coarse lists only (CodeProbing), not every code:
// at a million pictures that scan was two thirds of the refresh. Their
// candidates then are near those of every code, not always the same, and
// the lists near a rebuild's over every code (bench/README gives how near).
// Their shortlists are four times the first pass's depth, not the store's
// 2301 codes: on a million section pictures every list came out the same,
// in some 15 % less time.
struct NeighbourRefreshLimits {
  std::size_t transformedOutlines = (std::size_t{4} << 30) / sizeof(plm_shapesearch::OutlineSpectrum);
  std::size_t heldOutlineBytes = std::size_t{4} << 30;
  CodeProbing probing = {std::size_t{1} << 18, kEntriesPerList, 16, 4 * plm_shapesearch::kRerankDepth};
};

// Brings the lists up to date with the catalogue's search descriptors, and
// makes again any that does not decode whole; writes nothing when the state
// row says they are up to date and every one decodes. `rebuild` makes them
// all anew.
NeighbourRefresh refreshShapeNeighbours(CatalogueStore& store, bool rebuild = false,
                                        const NeighbourRefreshLimits& limits = NeighbourRefreshLimits());

}  // namespace plm_catalogue

#endif
