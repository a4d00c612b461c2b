#include "SectionSearch.h"

#include <algorithm>

#include "ContextRanking.h"
#include "OutlineBlob.h"

namespace plm_catalogue {

bool sectionQuery(CatalogueStore& store, const std::string& path, const std::string& catalogueForm, SectionQuery& query,
                  std::string& reason) {
  query.outline.values.clear();
  if (store.storedSearchDescriptor(catalogueForm, query.imageKey, query.descriptor)) {
    const std::string blob = store.outlineBlobs({query.imageKey}).front();
    plm_shapesearch::outlineFromBlob(blob.data(), blob.size(), query.outline);
    return true;
  }
  query.imageKey = -1;
  if (!plm_shapesearch::describeSectionFile(path, query.descriptor, reason)) return false;
  plm_shapesearch::describeOutlineFile(path, query.outline);
  return true;
}

SectionIndex readSectionIndex(CatalogueStore& store) {
  SectionIndex sections;
  const std::size_t unusable = store.readSearchDescriptors(sections.index, sections.imageKeys);
  sections.stale = store.sectionsWithoutSearchDescriptor() + unusable;
  sections.entries = EntryKeys(sections.imageKeys);
  sections.neighboursState = neighboursStateOf(sections);
  return sections;
}

SectionSearch rankSections(const SectionIndex& sections, const SectionQuery& query, std::size_t top, bool exactOrder) {
  SectionSearch search;
  const plm_shapesearch::ShapeIndex& index = sections.index;
  const std::vector<std::int64_t>& keys = sections.imageKeys;
  search.searchable = index.size();
  search.stale = sections.stale;
  if (index.size() == 0) return search;

  const bool holdsQuery = std::find(keys.begin(), keys.end(), query.imageKey) != keys.end();
  const std::size_t wanted = top == 0 ? index.size() : top + (holdsQuery ? 1 : 0);
  const plm_shapesearch::Ranking ranking =
      exactOrder ? plm_shapesearch::Ranking::MagnitudeOnly : plm_shapesearch::Ranking::PhaseAware;
  for (const plm_shapesearch::Match& match : index.nearest(query.descriptor, wanted, ranking)) {
    if (keys[match.entry] == query.imageKey) continue;
    search.hits.push_back({keys[match.entry], std::string(), match.distance});
  }
  if (top > 0 && search.hits.size() > top) search.hits.resize(top);
  return search;
}

SectionSearch rankSections(CatalogueStore& store, const SectionIndex& sections, const SectionQuery& query,
                           std::size_t top, SimilarStage stage) {
  if (stage != SimilarStage::kContext) return rankSections(sections, query, top, stage == SimilarStage::kMagnitudes);
  SectionSearch search;
  const plm_shapesearch::ShapeIndex& index = sections.index;
  search.searchable = index.size();
  search.stale = sections.stale;
  if (index.size() == 0) return search;
  const std::size_t own = sections.entries.entryOf(query.imageKey).value_or(plm_shapesearch::kNoEntry);
  const std::size_t wanted =
      top == 0 ? index.size()
               : std::max(top, plm_shapesearch::kRerankDepth) + (own != plm_shapesearch::kNoEntry ? 1 : 0);
  std::vector<plm_shapesearch::Match> candidates;
  for (const plm_shapesearch::Match& match : index.nearest(query.descriptor, wanted))
    if (match.entry != own) candidates.push_back(match);
  CatalogueContextSource source(store, sections, store.neighboursMadeFor() == sections.neighboursState);
  for (const plm_shapesearch::Match& match : plm_shapesearch::contextRanking(
           query.descriptor, plm_shapesearch::outlineSpectrum(query.outline), candidates, source, top, own))
    search.hits.push_back({sections.imageKeys[match.entry], std::string(), match.distance});
  return search;
}

void namePaths(CatalogueStore& store, std::vector<SimilarHit>& hits) {
  std::vector<std::int64_t> keys;
  keys.reserve(hits.size());
  for (const SimilarHit& hit : hits) keys.push_back(hit.imageKey);
  std::vector<std::string> paths = store.pathsOf(keys);
  for (std::size_t i = 0; i < hits.size(); ++i) hits[i].path = std::move(paths[i]);
}

SectionSearch findSimilarSections(CatalogueStore& store, const SectionQuery& query, std::size_t top,
                                  SimilarStage stage) {
  const SectionIndex sections = readSectionIndex(store);
  SectionSearch search = rankSections(store, sections, query, top, stage);
  namePaths(store, search.hits);
  return search;
}

}  // namespace plm_catalogue
