#include "ColourLearning.h"

#include <cmath>

#include "ImageFile.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace plm_toolkit {

namespace {

// The library's learning overrides the bounds of these two names whatever
// the samples hold.
bool hasFixedBox(const std::string& name) { return name == PLM_COLOR_BLACK || name == PLM_COLOR_WHITE; }

// The library's fold limit: learned hues above it become 1 - hue.
constexpr float kHueFoldLimit = 0.993f;
constexpr float kLowestHue = 0.0f;
constexpr float kHighestHue = 1.0f;

// Whether the record's box holds every hue, by the library's own test (its
// saturation and value at their centres, which any box holds).
bool holdsEveryHue(const PLMReferenceColor& record) {
  return record.checkColorHSVDistance(kLowestHue, record.S, record.V) &&
         record.checkColorHSVDistance(kHighestHue, record.S, record.V);
}

struct SampleContent {
  bool learnable = false;  // a pixel differs from the first in red, green or blue
  bool foldedHues = false;
};

// What the library will learn from: the pixels other than the first's colour.
SampleContent contentOf(VyxPixelImage& image) {
  SampleContent content;
  int width = 0, height = 0;
  image.GetSize(width, height);
  const int bytes = image.GetBitsPerPixel() / 8;
  if (bytes < 3) return content;
  const unsigned char* pixels = image.GetPixels();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 1; i < count; ++i) {
    const unsigned char* p = pixels + i * static_cast<size_t>(bytes);
    if (p[0] == pixels[0] && p[1] == pixels[1] && p[2] == pixels[2]) continue;
    content.learnable = true;
    float h = 0, s = 0, v = 0;
    VyxConvertFloatRGBToFloatHSV(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, &h, &s, &v);
    content.foldedHues = content.foldedHues || h > kHueFoldLimit;
  }
  return content;
}

}  // namespace

std::vector<ColourBox> LearnedColour::records() const {
  std::vector<ColourBox> boxes{box};
  if (mirror) boxes.push_back(*mirror);
  return boxes;
}

LearnedColour learnColour(const std::string& name, const std::vector<std::string>& samples) {
  LearnedColour result;
  // One record of that name, with the empty bounds of a new record.
  PLMImageIndexing indexer;
  std::string ignored;
  installColourTable(ColourTable{ColourBox{name, 0, 0, 0, 0, 0, 0}}, indexer, ignored);
  PLMReferenceColor& record = indexer._TabCol[0];
  record = PLMReferenceColor();
  record.Name = name.c_str();

  const VyxUnicodeString colourName(name.c_str());
  bool folded = false;
  for (const std::string& sample : samples) {
    std::string reason;
    VyxPixelImage* image = openImageFile(sample, reason);
    if (!image) {
      result.failures.push_back(cannotReadImageMessage(sample, reason));
      continue;
    }
    const SampleContent content = contentOf(*image);
    image->Release();
    folded = folded || content.foldedHues;
    if (!content.learnable && !hasFixedBox(name)) {
      result.failures.push_back("sample '" + sample +
                                "' has no pixel that differs from its first pixel, which is taken as its "
                                "background: crop a part of the colour with its shades");
      continue;
    }
    indexer.getHSVThreshold(colourName, VyxUnicodeString(sample.c_str()));
    result.learned = true;
  }
  result.box = ColourBox{name, record.H, record.S, record.V, record.dH, record.dS, record.dV};
  // A box centred at half a turn is its own mirror, and one that holds
  // every hue needs none: either would only be a duplicate record.
  if (result.learned && folded && !hasFixedBox(name) && !holdsEveryHue(record)) {
    ColourBox mirror = result.box;
    mirror.h = 1.0f - result.box.h;
    if (mirror.h != result.box.h) result.mirror = mirror;
  }
  if (result.learned && !hasFixedBox(name) && result.box.dh > kWideHueShare) {
    result.warning = "the box learned for '" + name + "' spans " +
                     std::to_string(static_cast<int>(std::lround(result.box.dh * 100.0f))) +
                     " % of the hue circle; samples should be crops of the colour alone";
  }
  return result;
}

}  // namespace plm_toolkit
