#include "SectionSearch.h"

#include <algorithm>

#include "ShapeIndex.h"

namespace plm_catalogue {

bool sectionQuery(CatalogueStore& store, const std::string& path, const std::string& catalogueForm,
                  SectionQuery& query, std::string& reason) {
  if (store.storedSearchDescriptor(catalogueForm, query.imageKey, query.descriptor)) return true;
  query.imageKey = -1;
  return plm_shapesearch::describeSectionFile(path, query.descriptor, reason);
}

SectionSearch findSimilarSections(CatalogueStore& store, const SectionQuery& query, std::size_t top,
                                  bool exactOrder) {
  SectionSearch search;
  plm_shapesearch::ShapeIndex index;
  std::vector<std::int64_t> keys;
  const std::size_t unusable = store.readSearchDescriptors(index, keys);
  search.searchable = index.size();
  search.stale = store.sectionsWithoutSearchDescriptor() + unusable;
  if (index.size() == 0) return search;

  const bool holdsQuery = std::find(keys.begin(), keys.end(), query.imageKey) != keys.end();
  const std::size_t wanted = top == 0 ? index.size() : top + (holdsQuery ? 1 : 0);
  const plm_shapesearch::Ranking ranking =
      exactOrder ? plm_shapesearch::Ranking::MagnitudeOnly : plm_shapesearch::Ranking::PhaseAware;
  std::vector<std::int64_t> ranked;
  std::vector<double> distances;
  for (const plm_shapesearch::Match& match : index.nearest(query.descriptor, wanted, ranking)) {
    if (keys[match.entry] == query.imageKey) continue;
    ranked.push_back(keys[match.entry]);
    distances.push_back(match.distance);
  }
  if (top > 0 && ranked.size() > top) {
    ranked.resize(top);
    distances.resize(top);
  }
  const std::vector<std::string> paths = store.pathsOf(ranked);
  for (std::size_t i = 0; i < ranked.size(); ++i) search.hits.push_back({ranked[i], paths[i], distances[i]});
  return search;
}

}  // namespace plm_catalogue
