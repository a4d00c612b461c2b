// The colours of one decoded image, counted the way `plmimage colours`
// counts them: the library's indexing run (background rule "first") on the
// predefined table, from fresh counts for every image.
#ifndef PLM_CATALOGUE_IMAGE_COLOURS_H
#define PLM_CATALOGUE_IMAGE_COLOURS_H

#include <string>
#include <vector>

#include "CatalogueRecords.h"
#include "PLMImageIndexing.h"
#include "VyxPixelImage.h"

namespace plm_catalogue {

struct ImageColourFacts {
  std::vector<MainColourShare> mainColours;
  std::vector<ColourCount> colourCounts;
  int pixels = 0;
  int processedPixels = 0;
};

// One per thread: it keeps a pristine indexer to reset its working one.
class ImageColourCounter {
 public:
  ImageColourCounter();

  // The background rule and table every image is counted with.
  const ColourSettings& settings() const { return _settings; }

  // False, with `error` set, when the library cannot index the image.
  bool count(VyxPixelImage& image, ImageColourFacts& facts, std::string& error);

 private:
  PLMImageIndexing _pristine;
  PLMImageIndexing _indexer;
  ColourSettings _settings;
};

}  // namespace plm_catalogue

#endif
