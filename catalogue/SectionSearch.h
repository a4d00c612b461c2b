// `similar` over a catalogue: its section pictures' search descriptors
// ranked against a query as the folder form of `similar` ranks files
// (shapesearch/ShapeIndex.h: magnitudes, then the nearest re-ranked by
// phase-aware distance, or magnitudes alone; then by default the context
// stage, shapesearch/ContextRanking.h, with the lists `index` keeps), equal
// distances by path.
//
// In one go, as a `similar --db` process runs:
//   SectionSearch found = findSimilarSections(store, query, 10, SimilarStage::kContext);
// A process that asks many questions opens the descriptors once and ranks
// each query against them, opening them again only when the store's
// revision() moved:
//   const SectionIndex sections = readSectionIndex(store);
//   SectionSearch found = rankSections(store, sections, query, 10, SimilarStage::kContext);
//   namePaths(store, found.hits);
#ifndef PLM_CATALOGUE_SECTION_SEARCH_H
#define PLM_CATALOGUE_SECTION_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "CatalogueStore.h"
#include "OutlineDescriptor.h"
#include "SearchDescriptor.h"
#include "ShapeIndex.h"
#include "ShapeStore.h"
#include "SimilarRanking.h"

namespace plm_catalogue {

struct SectionQuery {
  std::int64_t imageKey = -1;  // the catalogue's image, left out of its own ranking; -1 for an outside file
  plm_shapesearch::SearchDescriptor descriptor;
  plm_shapesearch::OutlineDescriptor outline;  // empty when the picture has none
};

// Which stages rank: the magnitudes alone; then the nearest phase-aware
// (aligned over rotation and mirror); then the context stage
// (shapesearch/ContextRanking.h), the default.
enum class SimilarStage { kMagnitudes, kAligned, kContext };

// The catalogue's stored descriptors when it holds `catalogueForm`, else the
// descriptors of the file at `path`; false, with `reason`, when neither.
[[nodiscard]] bool sectionQuery(CatalogueStore& store, const std::string& path, const std::string& catalogueForm,
                                SectionQuery& query, std::string& reason);

// Every usable search descriptor of a catalogue, by path: its shape store
// (ShapeStore.h), opened from the file beside the catalogue or built.
struct SectionIndex {
  std::shared_ptr<const ShapeStore> shapes;
  std::size_t stale = 0;  // section pictures without a usable descriptor
};

// `rebuild`: the store is built again from the catalogue whatever its file
// holds (one found damaged while ranking).
SectionIndex readSectionIndex(CatalogueStore& store, bool rebuild = false);

struct SectionSearch {
  std::vector<SimilarHit> hits;  // nearest first, the first `top` (0: all)
  std::size_t searchable = 0;    // section pictures with a usable search descriptor
  std::size_t stale = 0;         // section pictures without one: indexed by an older plmimage
  // The store's file was found damaged while ranking: the hits are not to be
  // trusted, and the index is to be read again with `rebuild`.
  bool damaged = false;
};

// The hits come without their paths (namePaths gives them). A query
// without a descriptor finds nothing, but the counts are made.
SectionSearch rankSections(const SectionIndex& sections, const SectionQuery& query, std::size_t top, bool exactOrder);
// By any stage. The context stage takes the shape store's first pass
// (ShapeStore::candidates) and reads the candidates' outlines and neighbour
// lists from the catalogue, the lists only while its state row matches the
// store's (neighboursStateOf).
SectionSearch rankSections(CatalogueStore& store, const SectionIndex& sections, const SectionQuery& query,
                           std::size_t top, SimilarStage stage);

// Each hit's path, from its image key.
void namePaths(CatalogueStore& store, std::vector<SimilarHit>& hits);

// The three together; a store found damaged is built again and the query
// ranked once more.
SectionSearch findSimilarSections(CatalogueStore& store, const SectionQuery& query, std::size_t top,
                                  SimilarStage stage);

}  // namespace plm_catalogue

#endif
