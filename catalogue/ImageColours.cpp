/*
 * Turns the toolkit's colour analysis of one image into the facts the catalogue keeps. The
 * settings are worked out once, when the counter is built, and their list of names then decides
 * which colours count asks the indexer about for each image.
 */
#include "ImageColours.h"

#include <algorithm>

#include "ColourTableFile.h"
#include "VyxUnicodeString.h"

namespace plm_catalogue {

ColourSettings colourSettingsOf(const plm_toolkit::ColourAnalyser& analyser) {
  ColourSettings settings;
  const plm_toolkit::BackgroundOptions& background = analyser.background();
  settings.background = plm_toolkit::backgroundModeName(background.mode);
  if (background.mode == plm_toolkit::BackgroundMode::kBorder)
    settings.background += ":" + std::to_string(background.tolerance);
  settings.table = plm_toolkit::formatColourTable(analyser.table());
  // Several boxes may share a name. It is kept once, at its first place in the table, so that
  // count reports no colour twice.
  for (const plm_toolkit::ColourBox& box : analyser.table())
    if (std::find(settings.names.begin(), settings.names.end(), box.name) == settings.names.end())
      settings.names.push_back(box.name);
  return settings;
}

ImageColourCounter::ImageColourCounter(const plm_toolkit::ColourAnalyser& configured)
    : _analyser(configured), _settings(colourSettingsOf(configured)) {}

bool ImageColourCounter::count(VyxPixelImage& image, ImageColourFacts& facts, std::string& error) {
  const plm_toolkit::ColourAnalysis analysis = _analyser.analyseImage(image);
  if (!analysis.ok) {
    error = analysis.error;
    return false;
  }
  // The lists are appended to, not cleared, so the caller passes empty facts for each image.
  for (const plm_toolkit::MainColour& colour : analysis.colours)
    facts.mainColours.push_back({colour.name, colour.percent ? *colour.percent : MainColourShare::kNoPercent});
  PLMImageIndexing& indexer = _analyser.lastIndexer();
  for (const std::string& name : _settings.names) {
    int count = 0;
    int processed = 0;
    int pixels = 0;
    // The call fills all three numbers, but only the count is used: the pixel totals come from the
    // analysis.
    indexer.getStatForColor(VyxUnicodeString(name.c_str()), count, processed, pixels);
    if (count > 0) facts.colourCounts.push_back({name, count});
  }
  facts.pixels = analysis.pixels;
  facts.processedPixels = analysis.processedPixels;
  return true;
}

}  // namespace plm_catalogue
