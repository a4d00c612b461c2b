/*
 * Answers a similarity query in three steps: the query's descriptors are taken from the catalogue
 * or made from the file, the shape store ranks its entries against them, and the hits' image keys
 * are turned into paths. Ranking works on keys and entry numbers only, so hits have empty paths
 * until namePaths runs. Damage to the store shows up only while it is being ranked, so each
 * ranking passes the flag on and findSimilarSections reacts to it.
 */
#include "SectionSearch.h"

#include <algorithm>

#include "ContextRanking.h"
#include "OutlineBlob.h"
#include "ShapeNeighbours.h"

namespace plm_catalogue {

bool sectionQuery(CatalogueStore& store, const std::string& path, const std::string& catalogueForm, SectionQuery& query,
                  std::string& reason) {
  // The query object may be reused: an outline left from an earlier picture would otherwise be
  // ranked with this one's descriptor.
  query.outline.values.clear();
  if (store.storedSearchDescriptor(catalogueForm, query.imageKey, query.descriptor)) {
    const std::string blob = store.outlineBlobs({query.imageKey}).front();
    plm_shapesearch::outlineFromBlob(blob.data(), blob.size(), query.outline);
    return true;
  }
  // Marks an outside file. A key left here would drop that picture from the ranking and ask for
  // one hit too many.
  query.imageKey = -1;
  if (!plm_shapesearch::describeSectionFile(path, query.descriptor, reason)) return false;
  // Unlike the descriptor, the outline is optional: without one the query still goes on to be
  // ranked.
  plm_shapesearch::describeOutlineFile(path, query.outline);
  return true;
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
  // For a catalogue picture and top 10, 11 matches are asked for. Usually its own is skipped and
  // 10 remain; if it was not among them, the eleventh is cut here.
  if (top > 0 && search.hits.size() > top) search.hits.resize(top);
  // Asked after nearest(), since ranking is what reads the store and finds the damage.
  search.damaged = shapes.damaged();
  return search;
}

SectionSearch rankSections(CatalogueStore& store, const SectionIndex& sections, const SectionQuery& query,
                           std::size_t top, SimilarStage stage) {
  if (stage != SimilarStage::kContext) return rankSections(sections, query, top, stage == SimilarStage::kMagnitudes);
  SectionSearch search;
  const ShapeStore& shapes = *sections.shapes;
  search.searchable = shapes.size();
  search.stale = sections.stale;
  if (shapes.size() == 0) return search;
  // One more for a catalogue's own picture, which is left out of its ranking.
  const std::size_t wanted =
      top == 0 ? shapes.size() : std::max(top, plm_shapesearch::kRerankDepth) + (query.imageKey >= 0 ? 1 : 0);
  // The store's first pass; the stage then ranks its candidates, held as the
  // lists are made from them.
  StoreCandidates found = shapes.candidates(query.descriptor, std::max(wanted, plm_shapesearch::kRerankDepth));
  search.damaged = shapes.damaged();
  if (search.damaged) return search;
  HeldSections held;
  // When the candidates are not the whole store, a neighbour list may name pictures not held here;
  // the context source then skips those names instead of refusing the list.
  held.whole = found.entries.size() == shapes.size();
  held.index = std::move(found.index);
  held.imageKeys = std::move(found.imageKeys);
  held.entries = EntryKeys(held.imageKeys);
  // An outside file's key of -1 has no entry, so own becomes kNoEntry and no candidate is left
  // out.
  const std::size_t own = held.entries.entryOf(query.imageKey).value_or(plm_shapesearch::kNoEntry);
  std::vector<plm_shapesearch::Match> candidates;
  for (const plm_shapesearch::Match& match : held.index.nearest(query.descriptor, wanted))
    if (match.entry != own) candidates.push_back(match);
  // The state joins picture count and search revision; if either has moved since the lists were
  // made, the source hands out none of them.
  const bool listsCurrent = store.neighboursMadeFor() == neighboursStateOf(shapes.size(), shapes.revision());
  CatalogueContextSource source(store, held, listsCurrent);
  for (const plm_shapesearch::Match& match : plm_shapesearch::contextRanking(
           query.descriptor, plm_shapesearch::outlineSpectrum(query.outline), candidates, source, top, own))
    search.hits.push_back({held.imageKeys[match.entry], std::string(), match.distance});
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
  SectionSearch search = rankSections(store, readSectionIndex(store), query, top, stage);
  // Rebuilt and ranked once more only; a flag still set after that goes back to the caller.
  if (search.damaged) search = rankSections(store, readSectionIndex(store, true), query, top, stage);
  namePaths(store, search.hits);
  return search;
}

}  // namespace plm_catalogue
