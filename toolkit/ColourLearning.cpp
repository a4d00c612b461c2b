/*
 * Learns the HSV boxes that cover sample crops of one colour, and tells which names of a table
 * such boxes overlap. learnColour pools the pixels of the readable samples, so that one set of
 * boxes covers them together. The pooled hues are split into stretches of the hue circle, and each
 * stretch takes its saturation and value bounds from the pixels whose hue it holds. Black and
 * white bypass this and take the box that the library's own learning gives. A sample that cannot
 * be read is noted as a failure and the others still count.
 */
#include "ColourLearning.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "ImageFile.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace plm_toolkit {

namespace {

// The library's learning overrides the bounds of these two names whatever
// the samples hold.
bool hasFixedBox(const std::string& name) { return name == PLM_COLOR_BLACK || name == PLM_COLOR_WHITE; }

// The library's learned hue margin, half on each side of the samples' hues.
constexpr float kHueMargin = 0.007f;

struct Hsv {
  float h, s, v;
};

// The pixels the library would learn from: those other than the first's
// colour. False for an image without three bytes a pixel.
void pixelsOf(VyxPixelImage& image, std::vector<Hsv>& pixels) {
  int width = 0, height = 0;
  image.GetSize(width, height);
  const int bytes = image.GetBitsPerPixel() / 8;
  if (bytes < 3) return;
  const unsigned char* data = image.GetPixels();
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  // Starts at 1 because pixel 0 is the background reference itself. An empty image has count 0, so
  // its data is not touched.
  for (size_t i = 1; i < count; ++i) {
    const unsigned char* p = data + i * static_cast<size_t>(bytes);
    // An exact match on three bytes: a pixel one step off the background is learned, and a fourth
    // byte plays no part.
    if (p[0] == data[0] && p[1] == data[1] && p[2] == data[2]) continue;
    Hsv hsv{0, 0, 0};
    VyxConvertFloatRGBToFloatHSV(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, &hsv.h, &hsv.s, &hsv.v);
    pixels.push_back(hsv);
  }
}

// A stretch of the hue circle from `start`, `length` long (it may pass 1).
struct Stretch {
  float start = 0;
  float length = 0;
  bool holds(float hue) const {
    // With start 0.95 and length 0.1, hue 0.02 gives -0.93, then 0.07 after the turn is added, and
    // is held. This is the arithmetic stretchesOf uses for the length, so the last hue of a
    // stretch compares equal to it and is not lost to rounding.
    float offset = hue - start;
    if (offset < 0) offset += 1.0f;
    return offset <= length;
  }
};

// The stretches of the circle the hues fill, split at gaps of at least
// kHueClusterGap; one stretch of the whole circle when there is no such gap.
std::vector<Stretch> stretchesOf(std::vector<float> hues) {
  std::sort(hues.begin(), hues.end());
  hues.erase(std::unique(hues.begin(), hues.end()), hues.end());
  struct Gap {
    size_t after;  // the gap follows hues[after]
    float width;
  };
  std::vector<Gap> gaps;
  for (size_t i = 0; i < hues.size(); ++i) {
    // The last hue is followed by the first one a turn later, so the gap across hue 0 is measured
    // like the others. A single hue has a gap of a whole turn and becomes one stretch of length 0.
    const float next = i + 1 < hues.size() ? hues[i + 1] : hues.front() + 1.0f;
    if (next - hues[i] >= kHueClusterGap) gaps.push_back({i, next - hues[i]});
  }
  if (gaps.empty()) return {Stretch{0.0f, 1.0f}};
  if (gaps.size() > static_cast<size_t>(kMaxHueClusters)) {
    std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.width > b.width; });
    gaps.resize(kMaxHueClusters);
  }
  // Back to circle order after the sort by width, since each stretch runs from the end of one gap
  // to the start of the next.
  std::sort(gaps.begin(), gaps.end(), [](const Gap& a, const Gap& b) { return a.after < b.after; });
  std::vector<Stretch> stretches;
  for (size_t g = 0; g < gaps.size(); ++g) {
    // Hues 0.02, 0.05, 0.5 and 0.97 have gaps after 0.05 and after 0.5. The first stretch is then
    // 0.5 alone; the second starts at 0.97 and ends at 0.05, where -0.92 plus a turn gives length
    // 0.08.
    const size_t first = (gaps[g].after + 1) % hues.size();
    const size_t last = gaps[(g + 1) % gaps.size()].after;
    float length = hues[last] - hues[first];
    if (length < 0) length += 1.0f;
    stretches.push_back({hues[first], length});
  }
  return stretches;
}

// Bounds become the centre and full width a record stores: 0.2 to 0.3 gives centre 0.25 and width
// 0.1.
ColourBox boxBetween(const std::string& name, float lowH, float highH, float lowS, float highS, float lowV,
                     float highV) {
  return ColourBox{name,         (lowH + highH) / 2, (lowS + highS) / 2, (lowV + highV) / 2,
                   highH - lowH, highS - lowS,       highV - lowV};
}

// One box for each stretch, as two records when it passes hue 0.
std::vector<ColourBox> boxesOf(const std::string& name, const std::vector<Hsv>& pixels) {
  std::vector<float> hues;
  for (const Hsv& pixel : pixels) hues.push_back(pixel.h);
  std::vector<ColourBox> boxes;
  for (const Stretch& stretch : stretchesOf(hues)) {
    // The bounds start inside out so that the first pixel sets them. A stretch begins at a pixel's
    // own hue, so at least one pixel does.
    float lowS = 1, highS = 0, lowV = 1, highV = 0;
    for (const Hsv& pixel : pixels) {
      if (!stretch.holds(pixel.h)) continue;
      lowS = std::min(lowS, pixel.s), highS = std::max(highS, pixel.s);
      lowV = std::min(lowV, pixel.v), highV = std::max(highV, pixel.v);
    }
    if (stretch.length >= 1.0f - kHueMargin) {
      boxes.push_back(boxBetween(name, 0, 1, lowS, highS, lowV, highV));
      continue;
    }
    // Start 0.97 and length 0.08 give 0.9665 to 1.0535, written as 0 to 0.0535 and 0.9665 to 1.
    // The margin alone can also push a stretch past either end. Both ends cannot be passed at
    // once, because a stretch that gets here leaves a gap of at least kHueClusterGap.
    const float low = stretch.start - kHueMargin / 2, high = stretch.start + stretch.length + kHueMargin / 2;
    if (low < 0) {
      boxes.push_back(boxBetween(name, 0, high, lowS, highS, lowV, highV));
      boxes.push_back(boxBetween(name, low + 1, 1, lowS, highS, lowV, highV));
    } else if (high > 1) {
      boxes.push_back(boxBetween(name, 0, high - 1, lowS, highS, lowV, highV));
      boxes.push_back(boxBetween(name, low, 1, lowS, highS, lowV, highV));
    } else {
      boxes.push_back(boxBetween(name, low, high, lowS, highS, lowV, highV));
    }
  }
  std::sort(boxes.begin(), boxes.end(), [](const ColourBox& a, const ColourBox& b) { return a.h < b.h; });
  return boxes;
}

PLMReferenceColor recordOf(const ColourBox& box) {
  PLMReferenceColor record;
  record.Name = box.name.c_str();
  record.H = box.h, record.S = box.s, record.V = box.v;
  record.dH = box.dh, record.dS = box.ds, record.dV = box.dv;
  return record;
}

// The library's own learning, for the names whose box it fixes.
ColourBox fixedBox(const std::string& name, const std::string& sample) {
  PLMImageIndexing indexer;
  std::string why;
  // One box is always within an indexer's capacity: a refusal is a fault here.
  if (!installColourTable(ColourTable{ColourBox{name, 0, 0, 0, 0, 0, 0}}, indexer, why))
    throw std::logic_error("cannot learn the fixed box of '" + name + "': " + why);
  // The library gets the path of the sample, not the pixels learnColour has decoded, and its
  // result is read from record 0, the only one installed.
  indexer.getHSVThreshold(VyxUnicodeString(name.c_str()), VyxUnicodeString(sample.c_str()));
  const PLMReferenceColor& record = indexer._TabCol[0];
  return ColourBox{name, record.H, record.S, record.V, record.dH, record.dS, record.dV};
}

}  // namespace

LearnedColour learnColour(const std::string& name, const std::vector<std::string>& samples) {
  LearnedColour result;
  std::vector<Hsv> pixels;
  std::string learnedFrom;
  for (const std::string& sample : samples) {
    std::string reason;
    const VyxPixelImagePtr image = openImageFile(sample, reason);
    if (!image) {
      result.failures.push_back(cannotReadImageMessage(sample, reason));
      continue;
    }
    const size_t before = pixels.size();
    pixelsOf(*image, pixels);
    // An unchanged pool means a sample of one flat colour, or one with fewer than three bytes a
    // pixel. The fixed names accept it, as their box does not come from the pool.
    if (pixels.size() == before && !hasFixedBox(name)) {
      result.failures.push_back("sample '" + sample +
                                "' has no pixel that differs from its first pixel, which is taken as its "
                                "background: crop a part of the colour with its shades");
      continue;
    }
    learnedFrom = sample;
    result.learned = true;
  }
  if (!result.learned) return result;
  // A learned name without a fixed box has at least one pixel in the pool, hence at least one box,
  // so front() below is valid.
  result.boxes = hasFixedBox(name) ? std::vector<ColourBox>{fixedBox(name, learnedFrom)} : boxesOf(name, pixels);
  result.box = result.boxes.front();
  float widest = 0;
  for (const ColourBox& box : result.boxes) widest = std::max(widest, box.dh);
  if (!hasFixedBox(name) && widest > kWideHueShare) {
    result.warning = "the box learned for '" + name + "' spans " +
                     std::to_string(static_cast<int>(std::lround(widest * 100.0f))) +
                     " % of the hue circle; samples should be crops of the colour alone";
  }
  return result;
}

std::vector<std::string> overlappedNames(const ColourTable& table, const std::vector<ColourBox>& learned) {
  std::vector<std::string> names;
  for (const ColourBox& other : table) {
    // A name with several records is reported once; its later records are tested only while the
    // earlier ones have not overlapped.
    if (std::find(names.begin(), names.end(), other.name) != names.end()) continue;
    PLMReferenceColor theirs = recordOf(other);
    for (const ColourBox& box : learned) {
      if (box.name != other.name && recordOf(box).isHSVIntersected(theirs)) {
        names.push_back(other.name);
        break;
      }
    }
  }
  return names;
}

}  // namespace plm_toolkit
