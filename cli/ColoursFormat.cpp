// Output formats of `plmimage colours`.
#include <algorithm>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ColoursResult.h"
#include "JsonOutput.h"
#include "NameText.h"
#include "TerminalSwatch.h"

namespace plm_cli {

namespace {

// The order of the columns is the order in which coloursCsvRows joins its values; change both
// together.
constexpr const char* kCsvHeader = "file,colour,percent,processed_pixels,pixels,background,background_pixels\n";

// Quotes a field only if it holds a comma, a quote or a line break, and doubles the quotes inside:
// the name a"b becomes "a""b". Plain names stay bare.
std::string csvField(const std::string& text) {
  if (text.find_first_of(",\"\r\n") == std::string::npos) return text;
  std::string quoted = "\"";
  for (char c : text) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
  return quoted + "\"";
}

// The predefined names are at most seven letters ("magenta", "unknown") and
// percentages at most three digits, so the columns line up; a table's
// longer names widen the name column of their image.
constexpr size_t kNameColumn = 8;
constexpr size_t kPercentColumn = 3;

// The width is a minimum, counted in bytes: longer text is returned whole, never cut.
std::string paddedRight(std::string text, size_t width) {
  if (text.size() < width) text.append(width - text.size(), ' ');
  return text;
}

std::string paddedLeft(const std::string& text, size_t width) {
  return text.size() < width ? std::string(width - text.size(), ' ') + text : text;
}

}  // namespace

std::string formatColoursText(const ImageColours& result, bool swatches) {
  std::string text = nameLine(result.path);
  size_t nameColumn = kNameColumn;
  // One more than the longest name, but at least 8: an eleven-letter name makes the column 12 wide
  // for this image alone.
  for (const plm_toolkit::MainColour& colour : result.colours)
    nameColumn = std::max(nameColumn, colour.name.size() + 1);
  for (const plm_toolkit::MainColour& colour : result.colours) {
    text += "  ";
    if (swatches && colour.swatch) text += terminalSwatch(colour.swatch->r, colour.swatch->g, colour.swatch->b);
    // A colour without a share is printed by name alone, with no padding or percent sign.
    if (!colour.percent) {
      text += colour.name + "\n";
    } else {
      text += paddedRight(colour.name, nameColumn) + " " +
              paddedLeft(plm_toolkit::shareText(colour.percent), kPercentColumn) + "%\n";
    }
  }
  text += "  " + std::to_string(result.processedPixels) + " of " + std::to_string(result.pixels) + " pixels processed";
  // The first pixel's rule is the library's: its lines stay as they always were.
  if (result.background != "first")
    text += ", " + std::to_string(result.backgroundPixels) + " background (" + result.background + ")";
  return text + "\n";
}

// Keeps keys in the order they are added. A failed image has just its file and error, so a reader
// can tell it by the error key.
nlohmann::ordered_json coloursJsonEntry(const ImageColours& result) {
  nlohmann::ordered_json entry;
  entry["file"] = result.path;
  if (!result.ok) {
    entry["error"] = result.error;
    return entry;
  }
  nlohmann::ordered_json colours = nlohmann::ordered_json::array();
  for (const plm_toolkit::MainColour& colour : result.colours) {
    // Starts as null, so the percent key is present for every colour and a missing share is not
    // mistaken for 0.
    nlohmann::ordered_json percent = nullptr;
    if (colour.percent) percent = *colour.percent;
    colours.push_back({{"name", colour.name}, {"percent", percent}});
  }
  entry["colours"] = colours;
  entry["processed_pixels"] = result.processedPixels;
  entry["pixels"] = result.pixels;
  entry["background"] = result.background;
  entry["background_pixels"] = result.backgroundPixels;
  return entry;
}

// Each element brings its own separator, and end() closes the array, so an empty list of results
// also goes through end().
std::string formatColoursJson(const std::vector<ImageColours>& results) {
  JsonArrayText array;
  std::string text;
  for (const ImageColours& result : results) text += array.element(coloursJsonEntry(result));
  return text + array.end();
}

std::string coloursCsvHeader() { return kCsvHeader; }

// Gives a row per colour, so the image's pixel counts repeat on each. A failed image, or one
// without colours, gives no rows.
std::string coloursCsvRows(const ImageColours& result) {
  std::string text;
  if (!result.ok) return text;
  for (const plm_toolkit::MainColour& colour : result.colours) {
    text += csvField(result.path) + "," + csvField(colour.name) + "," + plm_toolkit::shareText(colour.percent) + "," +
            std::to_string(result.processedPixels) + "," + std::to_string(result.pixels) + "," + result.background +
            "," + std::to_string(result.backgroundPixels) + "\n";
  }
  return text;
}

// The whole document at once, made of the same header and rows as the streamed output.
std::string formatColoursCsv(const std::vector<ImageColours>& results) {
  std::string text = kCsvHeader;
  for (const ImageColours& result : results) text += coloursCsvRows(result);
  return text;
}

}  // namespace plm_cli
