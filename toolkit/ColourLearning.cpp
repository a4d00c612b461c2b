#include "ColourLearning.h"

#include <cmath>

#include "ImageFile.h"

namespace plm_toolkit {

namespace {

// The library's learning overrides the bounds of these two names whatever
// the samples hold.
bool hasFixedBox(const std::string& name) { return name == "black" || name == "white"; }

// Whether any pixel differs from the first in red, green or blue: the only
// pixels the library learns from.
bool hasLearnablePixels(VyxPixelImage& image) {
  int width = 0, height = 0;
  image.GetSize(width, height);
  const int bytes = image.GetBitsPerPixel() / 8;
  const unsigned char* pixels = image.GetPixels();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  for (size_t i = 1; i < count; ++i) {
    const unsigned char* p = pixels + i * static_cast<size_t>(bytes);
    if (p[0] != pixels[0] || p[1] != pixels[1] || p[2] != pixels[2]) return true;
  }
  return false;
}

}  // namespace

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
  for (const std::string& sample : samples) {
    std::string reason;
    VyxPixelImage* image = openImageFile(sample, reason);
    if (!image) {
      result.failures.push_back(cannotReadImageMessage(sample, reason));
      continue;
    }
    const bool learnable = image->GetBitsPerPixel() >= 24 && hasLearnablePixels(*image);
    image->Release();
    if (!learnable && !hasFixedBox(name)) {
      result.failures.push_back("sample '" + sample +
                                "' has no pixel that differs from its first pixel, which is taken as its "
                                "background: crop a part of the colour with its shades");
      continue;
    }
    indexer.getHSVThreshold(colourName, VyxUnicodeString(sample.c_str()));
    result.learned = true;
  }
  result.box = ColourBox{name, record.H, record.S, record.V, record.dH, record.dS, record.dV};
  if (result.learned && !hasFixedBox(name) && result.box.dh > kWideHueShare) {
    result.warning = "the box learned for '" + name + "' spans " +
                     std::to_string(static_cast<int>(std::lround(result.box.dh * 100.0f))) +
                     " % of the hue circle; samples should be crops of the colour alone";
  }
  return result;
}

}  // namespace plm_toolkit
