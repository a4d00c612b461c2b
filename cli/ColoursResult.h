// What `plmimage colours` found for one image, and how it is written out.
#ifndef PLM_CLI_COLOURS_RESULT_H
#define PLM_CLI_COLOURS_RESULT_H

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "MainColour.h"
#include "Thumbnail.h"

namespace plm_cli {

struct ImageColours {
  std::string path;
  bool ok = false;
  std::string error;  // one line, when !ok
  std::vector<plm_toolkit::MainColour> colours;
  int processedPixels = 0;
  int pixels = 0;
  std::string background = "first";  // the background mode
  int backgroundPixels = 0;
  Thumbnail thumbnail;  // made for --html only
};

// Human-readable block: the path, one line per main colour (each after a
// swatch of its colour when `swatches`), the pixel counts, and, in every
// mode but the first pixel's, the background's.
std::string formatColoursText(const ImageColours& result, bool swatches = false);
// One JSON array of all results, failures as {"file", "error"} entries.
std::string formatColoursJson(const std::vector<ImageColours>& results);
// RFC 4180 CSV with a header row and one row per main colour; failures have no row.
std::string formatColoursCsv(const std::vector<ImageColours>& results);

// The pieces of those, for results written as they come: one result's JSON
// entry, the CSV header row, and one result's CSV rows.
nlohmann::ordered_json coloursJsonEntry(const ImageColours& result);
std::string coloursCsvHeader();
std::string coloursCsvRows(const ImageColours& result);

}  // namespace plm_cli

#endif
