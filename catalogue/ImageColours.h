// The colours of one decoded image, counted the way `plmimage colours`
// counts them: the toolkit's analysis (ColourAnalyser.h: background
// pre-pass, then the library's indexing run) with the background rule and
// colour table the caller chose, from fresh counts for every image.
#ifndef PLM_CATALOGUE_IMAGE_COLOURS_H
#define PLM_CATALOGUE_IMAGE_COLOURS_H

#include <string>
#include <vector>

#include "CatalogueRecords.h"
#include "ColourAnalyser.h"
#include "VyxPixelImage.h"

namespace plm_catalogue {

struct ImageColourFacts {
  std::vector<plm_toolkit::MainColour> mainColours;
  std::vector<ColourCount> colourCounts;
  int pixels = 0;
  int processedPixels = 0;
};

// The settings as the catalogue records them: "first", "none" or
// "border:<tolerance>", and the table as the toolkit writes table files.
ColourSettings colourSettingsOf(const plm_toolkit::ColourAnalyser& analyser);

// One per thread, like the analyser it copies.
class ImageColourCounter {
 public:
  explicit ImageColourCounter(const plm_toolkit::ColourAnalyser& configured = plm_toolkit::ColourAnalyser());

  const ColourSettings& settings() const { return _settings; }

  // Paints the image's background in place. False, with `error` set, when
  // the image cannot be indexed.
  [[nodiscard]] bool count(VyxPixelImage& image, ImageColourFacts& facts, std::string& error);
  // The same facts from a picture counted while `read` decodes it, when the
  // background rule allows (ColourAnalyser::analyseStrips): kIndexed with
  // `facts`, kNotStreamable (count the picture whole), or kFailed with the
  // reader's reason in `error`.
  plm_toolkit::StreamedIndexing countStrips(const plm_toolkit::StripRead& read, ImageColourFacts& facts,
                                            std::string& error);
  bool countsInStrips() const { return _analyser.countsInStrips(); }

 private:
  [[nodiscard]] bool collect(const plm_toolkit::ColourAnalysis& analysis, ImageColourFacts& facts, std::string& error);

  plm_toolkit::ColourAnalyser _analyser;
  ColourSettings _settings;
};

}  // namespace plm_catalogue

#endif
