#include "ImageColours.h"

#include <cstdio>
#include <cstdlib>

#include "VyxListValVyxUnicodeString.h"
#include "VyxUnicodeString.h"

namespace plm_catalogue {

namespace {

constexpr int kRunSucceeded = 0;

std::string jsonString(const std::string& text) {
  std::string quoted = "\"";
  for (char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

std::string number(float value) {
  char text[32];
  std::snprintf(text, sizeof text, "%.9g", static_cast<double>(value));
  return text;
}

// The table as JSON, one record a line: the boxes' centres and widths.
std::string tableText(PLMImageIndexing& indexer) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  std::string text = "{\"colours\": [";
  for (int i = 0; i < count; ++i) {
    const PLMReferenceColor& r = records[i];
    text += std::string(i ? ",\n  " : "\n  ") + "{\"name\": " + jsonString(r.Name.ConvertToChar()) +
            ", \"centre\": {\"h\": " + number(r.H) + ", \"s\": " + number(r.S) + ", \"v\": " + number(r.V) +
            "}, \"width\": {\"h\": " + number(r.dH) + ", \"s\": " + number(r.dS) + ", \"v\": " + number(r.dV) +
            "}}";
  }
  return text + "\n]}\n";
}

std::vector<std::string> distinctNames(PLMImageIndexing& indexer) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  std::vector<std::string> names;
  for (int i = 0; i < count; ++i) {
    const std::string name = records[i].Name.ConvertToChar();
    bool seen = false;
    for (const std::string& known : names) seen = seen || known == name;
    if (!seen) names.push_back(name);
  }
  return names;
}

}  // namespace

ImageColourCounter::ImageColourCounter() {
  _settings.background = "first";
  _settings.table = tableText(_pristine);
  _settings.names = distinctNames(_pristine);
}

bool ImageColourCounter::count(VyxPixelImage& image, ImageColourFacts& facts, std::string& error) {
  _indexer = _pristine;
  if (_indexer.runColorIndexing(&image) != kRunSucceeded) {
    error = "not an RGB image below 2 GiB of pixels";
    return false;
  }
  VyxListValVyxUnicodeString names;
  VyxListValVyxUnicodeString percentages;
  _indexer.getMainColors(names, percentages);
  for (int i = 0; i < names.Size(); ++i) {
    MainColourShare share;
    share.name = names[i].ConvertToChar();
    // Only "unknown" comes without a percentage, and it comes last.
    if (i < percentages.Size()) share.percent = std::atoi(percentages[i].ConvertToChar());
    facts.mainColours.push_back(share);
  }
  for (const std::string& name : _settings.names) {
    int count = 0;
    int processed = 0;
    int pixels = 0;
    _indexer.getStatForColor(VyxUnicodeString(name.c_str()), count, processed, pixels);
    if (count > 0) facts.colourCounts.push_back({name, count});
  }
  facts.pixels = _indexer._NbPixels;
  facts.processedPixels = _indexer._NbProcessedPixels;
  return true;
}

}  // namespace plm_catalogue
