/*
 * Turns the toolkit's analysis of one picture into the facts the catalogue keeps, and the
 * analyser's configuration into the settings recorded with them. Whole pictures and strips both
 * end in `collect`, which takes main colours and totals from the analysis but per-name counts from
 * the analyser's last indexer. So `collect` runs straight after its own analysis, before another
 * can replace those counts.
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
  // The tolerance is written for this mode only: border with 12 gives "border:12".
  if (background.mode == plm_toolkit::BackgroundMode::kBorder)
    settings.background += ":" + std::to_string(background.tolerance);
  settings.table = plm_toolkit::formatColourTable(analyser.table());
  // Several boxes may share a name: red, red, blue gives red, blue, in table order, so `collect`
  // adds one count per name.
  for (const plm_toolkit::ColourBox& box : analyser.table())
    if (std::find(settings.names.begin(), settings.names.end(), box.name) == settings.names.end())
      settings.names.push_back(box.name);
  return settings;
}

ImageColourCounter::ImageColourCounter(const plm_toolkit::ColourAnalyser& configured)
    : _analyser(configured), _settings(colourSettingsOf(configured)) {}

bool ImageColourCounter::count(VyxPixelImage& image, ImageColourFacts& facts, std::string& error) {
  return collect(_analyser.analyseImage(image), facts, error);
}

plm_toolkit::StreamedIndexing ImageColourCounter::countStrips(const plm_toolkit::StripRead& read,
                                                              ImageColourFacts& facts, std::string& error) {
  plm_toolkit::ColourAnalysis analysis;
  const plm_toolkit::StreamedIndexing outcome = _analyser.analyseStrips(read, analysis, error);
  // Facts are collected only after kIndexed; an analysis that is not ok turns that outcome into
  // kFailed.
  if (outcome == plm_toolkit::StreamedIndexing::kIndexed && !collect(analysis, facts, error))
    return plm_toolkit::StreamedIndexing::kFailed;
  return outcome;
}

bool ImageColourCounter::collect(const plm_toolkit::ColourAnalysis& analysis, ImageColourFacts& facts,
                                 std::string& error) {
  // Checked before anything is written, so a failure leaves `facts` as it was. On success colours
  // are appended, so `facts` must come in empty.
  if (!analysis.ok) {
    error = analysis.error;
    return false;
  }
  // The catalogue keeps names and shares; the swatches are the table's.
  for (const plm_toolkit::MainColour& colour : analysis.colours)
    facts.mainColours.push_back({colour.name, colour.percent, {}});
  PLMImageIndexing& indexer = _analyser.lastIndexer();
  for (const std::string& name : _settings.names) {
    int count = 0;
    int processed = 0;
    int pixels = 0;
    indexer.getStatForColor(VyxUnicodeString(name.c_str()), count, processed, pixels);
    // A name without pixels gets no entry, so a missing name means 0.
    if (count > 0) facts.colourCounts.push_back({name, count});
  }
  facts.pixels = analysis.pixels;
  facts.processedPixels = analysis.processedPixels;
  return true;
}

}  // namespace plm_catalogue
