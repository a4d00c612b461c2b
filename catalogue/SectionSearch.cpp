#include "SectionSearch.h"

namespace plm_catalogue {

bool sectionQuery(CatalogueStore& store, const std::string& path, const std::string& catalogueForm, SectionQuery& query,
                  std::string& reason) {
  if (store.storedSearchDescriptor(catalogueForm, query.imageKey, query.descriptor)) return true;
  query.imageKey = -1;
  return plm_shapesearch::describeSectionFile(path, query.descriptor, reason);
}

SectionIndex readSectionIndex(CatalogueStore& store, bool rebuild) {
  SectionIndex sections;
  sections.shapes = catalogueShapeStore(store, rebuild);
  sections.stale = sections.shapes->stale();
  return sections;
}

SectionSearch rankSections(const SectionIndex& sections, const SectionQuery& query, std::size_t top, bool exactOrder) {
  SectionSearch search;
  const ShapeStore& shapes = *sections.shapes;
  search.searchable = shapes.size();
  search.stale = sections.stale;
  if (shapes.size() == 0) return search;

  // One more for a catalogue's own picture, which is left out of its ranking.
  const std::size_t wanted = top == 0 ? shapes.size() : top + (query.imageKey >= 0 ? 1 : 0);
  const plm_shapesearch::Ranking ranking =
      exactOrder ? plm_shapesearch::Ranking::MagnitudeOnly : plm_shapesearch::Ranking::PhaseAware;
  for (const StoreMatch& match : shapes.nearest(query.descriptor, wanted, ranking)) {
    if (match.imageKey == query.imageKey) continue;
    search.hits.push_back({match.imageKey, std::string(), match.distance});
  }
  if (top > 0 && search.hits.size() > top) search.hits.resize(top);
  search.damaged = shapes.damaged();
  return search;
}

void namePaths(CatalogueStore& store, std::vector<SimilarHit>& hits) {
  std::vector<std::int64_t> keys;
  keys.reserve(hits.size());
  for (const SimilarHit& hit : hits) keys.push_back(hit.imageKey);
  std::vector<std::string> paths = store.pathsOf(keys);
  for (std::size_t i = 0; i < hits.size(); ++i) hits[i].path = std::move(paths[i]);
}

SectionSearch findSimilarSections(CatalogueStore& store, const SectionQuery& query, std::size_t top, bool exactOrder) {
  SectionSearch search = rankSections(readSectionIndex(store), query, top, exactOrder);
  if (search.damaged) search = rankSections(readSectionIndex(store, true), query, top, exactOrder);
  namePaths(store, search.hits);
  return search;
}

}  // namespace plm_catalogue
