// Colour queries of a process that asks many (a server): the main colours
// of every readable image read once into memory, then each query answered
// from there in the order `search` lists (CatalogueStore::searchColours:
// by the first share, highest first, then by path), a page at a time, with
// the number of matching images that have each colour as a main colour.
//
//   const ColourFacets facets = readColourFacets(store);
//   ColourPage page = facets.query({{"red", 40}}, 0, 60);
//   std::vector<std::string> paths = store.pathsOf(page.imageKeys);
//
// About 24 bytes an image and 8 a main colour: a million photos with three
// main colours each take some 50 MB.
#ifndef PLM_CATALOGUE_COLOUR_FACETS_H
#define PLM_CATALOGUE_COLOUR_FACETS_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "CatalogueRecords.h"
#include "CatalogueStore.h"

namespace plm_catalogue {

struct ColourFacet {
  std::string name;
  std::size_t count = 0;  // matching images with the name among their main colours
};

struct ColourPage {
  std::size_t total = 0;                 // every matching image
  std::vector<std::int64_t> imageKeys;   // those of the page, in order
  std::vector<std::vector<int>> shares;  // of each, one per criterion
  std::vector<ColourFacet> facets;       // every colour name of the catalogue, in its order
};

class ColourFacets;
// Reads the main colours of every readable image of the store.
ColourFacets readColourFacets(CatalogueStore& store);

class ColourFacets {
 public:
  // The images meeting every criterion (all readable images, by path, when
  // there is none); `offset` and `limit` choose the page (limit 0: the
  // rest). A name the catalogue does not hold meets only a share of 0, as
  // in SQL.
  ColourPage query(const std::vector<ColourCriterion>& criteria, std::size_t offset, std::size_t limit) const;

  std::size_t imageCount() const { return _keys.size(); }
  const std::vector<std::string>& names() const { return _names; }

 private:
  friend ColourFacets readColourFacets(CatalogueStore& store);
  struct Entry {
    std::uint32_t name;  // into _names; names outside the table past them
    std::int32_t percent;
  };
  int shareOf(std::uint32_t image, std::uint32_t name) const;
  std::uint32_t nameIndex(const std::string& name) const;

  std::vector<std::string> _names;      // the table's names, then main colours outside it ("unknown")
  std::size_t _facetNames = 0;          // the table's names
  std::vector<std::int64_t> _keys;      // image keys, by path
  std::vector<std::uint32_t> _offsets;  // image i's entries are [_offsets[i], _offsets[i + 1])
  std::vector<Entry> _entries;
  // For each name, the images with a share above 0, by share (highest
  // first), then by path.
  std::vector<std::vector<std::uint32_t>> _byShare;
};

}  // namespace plm_catalogue

#endif
