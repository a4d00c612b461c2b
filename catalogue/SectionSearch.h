// `similar` over a catalogue: its section pictures' search descriptors
// ranked against a query as the folder form of `similar` ranks files
// (shapesearch/ShapeIndex.h: magnitudes, then the nearest re-ranked by
// phase-aware distance, or magnitudes alone), equal distances by path.
#ifndef PLM_CATALOGUE_SECTION_SEARCH_H
#define PLM_CATALOGUE_SECTION_SEARCH_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CatalogueStore.h"
#include "SearchDescriptor.h"
#include "SimilarRanking.h"

namespace plm_catalogue {

struct SectionQuery {
  std::int64_t imageKey = -1;  // the catalogue's image, left out of its own ranking; -1 for an outside file
  plm_shapesearch::SearchDescriptor descriptor;
};

// The catalogue's stored descriptor when it holds `catalogueForm`, else the
// descriptor of the file at `path`; false, with `reason`, when neither.
bool sectionQuery(CatalogueStore& store, const std::string& path, const std::string& catalogueForm,
                  SectionQuery& query, std::string& reason);

struct SectionSearch {
  std::vector<SimilarHit> hits;  // nearest first, the first `top` (0: all)
  std::size_t searchable = 0;    // section pictures with a usable search descriptor
  std::size_t stale = 0;         // section pictures without one: indexed by an older plmimage
};

// A query without a descriptor finds nothing, but the counts are made.
SectionSearch findSimilarSections(CatalogueStore& store, const SectionQuery& query, std::size_t top,
                                  bool exactOrder);

}  // namespace plm_catalogue

#endif
