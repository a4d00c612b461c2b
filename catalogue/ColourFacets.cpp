/*
 * Answers colour searches and counts images per colour from memory. readColourFacets streams the
 * store's main colours through FacetReader into flat arrays, where image i owns the entries from
 * _offsets[i] up to, not including, _offsets[i + 1]; it then lists for each name the images by
 * falling share. query walks the list of the first criterion, tests the other criteria on each
 * image, and gathers one page along with counts over all matches. Images are numbered in the
 * store's path order, which settles ties.
 */
#include "ColourFacets.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

namespace plm_catalogue {

namespace {

constexpr std::uint32_t kNoName = ~std::uint32_t{0};

}  // namespace

std::uint32_t ColourFacets::nameIndex(const std::string& name) const {
  for (std::size_t i = 0; i < _names.size(); ++i)
    if (_names[i] == name) return static_cast<std::uint32_t>(i);
  return kNoName;
}

// "unknown" comes without a percentage and counts as 0, as in SQL's
// coalesce; a name that is no main colour of the image too.
int ColourFacets::shareOf(std::uint32_t image, std::uint32_t name) const {
  for (std::uint32_t e = _offsets[image]; e < _offsets[image + 1]; ++e)
    if (_entries[e].name == name) return std::max(_entries[e].percent, 0);
  return 0;
}

ColourPage ColourFacets::query(const std::vector<ColourCriterion>& criteria, std::size_t offset,
                               std::size_t limit) const {
  ColourPage page;
  std::vector<std::uint32_t> names;
  for (const ColourCriterion& criterion : criteria) names.push_back(nameIndex(criterion.name));
  // Names from this index on were met only in the images' rows: they can be searched for but get
  // no facet.
  const std::size_t tableNames = _facetNames;
  std::vector<std::size_t> counts(tableNames, 0);
  // A limit of 0 leaves the page open at the end; offset 20 with limit 10 keeps matches 20 to 29,
  // counted from 0.
  const std::size_t end = limit == 0 ? static_cast<std::size_t>(-1) : offset + limit;

  auto take = [&](std::uint32_t image) {
    // Starts at 1 because the loops below have already chosen the image by the first criterion.
    for (std::size_t k = 1; k < criteria.size(); ++k) {
      const int share = names[k] == kNoName ? 0 : shareOf(image, names[k]);
      if (share < criteria[k].atLeast) return;
    }
    // A name twice among an image's main colours counts once.
    for (std::uint32_t e = _offsets[image]; e < _offsets[image + 1]; ++e) {
      const std::uint32_t name = _entries[e].name;
      if (name >= tableNames) continue;
      bool before = false;
      for (std::uint32_t f = _offsets[image]; f < e && !before; ++f) before = _entries[f].name == name;
      if (!before) ++counts[name];
    }
    if (page.total >= offset && page.total < end) {
      page.imageKeys.push_back(_keys[image]);
      std::vector<int> shares;
      for (std::uint32_t name : names) shares.push_back(name == kNoName ? 0 : shareOf(image, name));
      page.shares.push_back(std::move(shares));
    }
    // Counted beyond the page's end too, so that total covers all matches and not just those
    // returned.
    ++page.total;
  };

  if (criteria.empty()) {
    for (std::uint32_t image = 0; image < _keys.size(); ++image) take(image);
  } else {
    const int first = criteria[0].atLeast;
    if (names[0] != kNoName) {
      for (std::uint32_t image : _byShare[names[0]]) {
        // The list falls by share, so the first image below the bound ends it: with 40 asked and
        // shares of 70, 45 and 30, two images are taken.
        if (shareOf(image, names[0]) < first) break;
        take(image);
      }
    }
    // Then those without a share of the first colour, by path, when a share
    // of 0 is enough.
    if (first <= 0)
      for (std::uint32_t image = 0; image < _keys.size(); ++image)
        if (names[0] == kNoName || shareOf(image, names[0]) == 0) take(image);
  }
  for (std::size_t i = 0; i < tableNames; ++i) page.facets.push_back({_names[i], counts[i]});
  return page;
}

namespace {

class FacetReader : public MainColourSink {
 public:
  FacetReader(std::vector<std::string>& names, std::vector<std::int64_t>& keys, std::vector<std::uint32_t>& offsets,
              std::vector<std::pair<std::uint32_t, std::int32_t>>& entries)
      : _names(names), _keys(keys), _offsets(offsets), _entries(entries) {
    for (std::size_t i = 0; i < names.size(); ++i) _index.emplace(names[i], static_cast<std::uint32_t>(i));
  }
  void reserve(std::size_t images) override {
    _keys.reserve(images);
    _offsets.reserve(images + 1);
  }
  void row(std::int64_t imageKey, const char* name, std::optional<int> percent) override {
    // The rows of one image must come one after another, as a change of key opens a new range. An
    // image with a null name gets its key and offset but no entry, so its range is empty.
    if (_keys.empty() || _keys.back() != imageKey) {
      _keys.push_back(imageKey);
      _offsets.push_back(static_cast<std::uint32_t>(_entries.size()));
    }
    if (!name) return;
    auto found = _index.find(name);
    if (found == _index.end()) {
      found = _index.emplace(name, static_cast<std::uint32_t>(_names.size())).first;
      _names.push_back(name);
    }
    // No share counts as 0, as in SQL's coalesce.
    _entries.emplace_back(found->second, percent.value_or(0));
  }

 private:
  std::vector<std::string>& _names;
  std::vector<std::int64_t>& _keys;
  std::vector<std::uint32_t>& _offsets;
  std::vector<std::pair<std::uint32_t, std::int32_t>>& _entries;
  std::unordered_map<std::string, std::uint32_t> _index;
};

}  // namespace

ColourFacets readColourFacets(CatalogueStore& store) {
  ColourFacets facets;
  facets._names = store.colourNames();
  // Taken before the rows are read, because the reader appends to _names those that colourNames
  // did not give.
  facets._facetNames = facets._names.size();
  std::vector<std::pair<std::uint32_t, std::int32_t>> entries;
  FacetReader reader(facets._names, facets._keys, facets._offsets, entries);
  store.readMainColours(reader);
  // Closes the last image's range, since the end of a range is read from the offset after it.
  facets._offsets.push_back(static_cast<std::uint32_t>(entries.size()));
  facets._entries.reserve(entries.size());
  for (const auto& entry : entries) facets._entries.push_back({entry.first, entry.second});

  // Images are by path already: a stable sort by share keeps that order
  // among equal shares.
  std::vector<std::vector<std::pair<std::int32_t, std::uint32_t>>> byShare(facets._names.size());
  for (std::uint32_t image = 0; image + 1 < facets._offsets.size(); ++image) {
    for (std::uint32_t e = facets._offsets[image]; e < facets._offsets[image + 1]; ++e) {
      const ColourFacets::Entry entry = facets._entries[e];
      bool before = false;
      for (std::uint32_t f = facets._offsets[image]; f < e && !before; ++f)
        before = facets._entries[f].name == entry.name;
      // Shares of 0 stay out because query adds those images in a pass of its own, and a repeated
      // name stays out so that an image is not listed twice. The first entry of a name decides, as
      // in shareOf.
      if (entry.percent <= 0 || before) continue;
      byShare[entry.name].emplace_back(entry.percent, image);
    }
  }
  facets._byShare.resize(byShare.size());
  for (std::size_t name = 0; name < byShare.size(); ++name) {
    std::stable_sort(byShare[name].begin(), byShare[name].end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    facets._byShare[name].reserve(byShare[name].size());
    for (const auto& item : byShare[name]) facets._byShare[name].push_back(item.second);
  }
  return facets;
}

}  // namespace plm_catalogue
