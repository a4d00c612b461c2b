// Threshold learning: widen the running HSV bounds of one colour name with
// the non-background pixels of a sample image, then rebuild its box.
#include <cstdio>

#include "ColourMessages.h"
#include "IndexableImage.h"
#include "PLMImageIndexing.h"
#include "PixelColour.h"
#include "VyxConvertFloatRGBToFloatHSV.h"
#include "VyxString.h"

namespace {

constexpr int kReservedOpenArgument = 0;
// Hues just below a full turn are reds; folding them onto 1 - h keeps one
// red sample from stretching the box across the whole hue axis.
constexpr float kHueFoldLimit = 0.993f;
constexpr float kFullTurn = 1.0f;
// Only the hue width gets a margin, so a box learned from a single hue is not
// empty along hue.
constexpr float kHueMargin = 0.007f;
constexpr float kHalf = 0.5f;
constexpr float kUpperLimit = 1.0f;

// Black and white are defined by value and saturation alone; their boxes are
// fixed whatever the sample holds.
struct FixedBounds {
  float minH, maxH, minS, maxS, minV, maxV;
};
constexpr FixedBounds kBlackBounds = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.2f};
constexpr FixedBounds kWhiteBounds = {0.0f, 1.0f, 0.0f, 0.1f, 0.7f, 1.0f};

PLMReferenceColor* firstRecordNamed(PLMReferenceColor* records, int recordCount, const VyxUnicodeString& name) {
  for (int i = 0; i < recordCount; ++i) {
    if (records[i].Name == name) return &records[i];
  }
  return nullptr;
}

void widenBounds(PLMReferenceColor& record, float h, float s, float v) {
  if (record.MinH > h) record.MinH = h;
  if (record.MinS > s) record.MinS = s;
  if (record.MinV > v) record.MinV = v;
  if (h > record.MaxH) record.MaxH = h;
  if (s > record.MaxS) record.MaxS = s;
  if (v > record.MaxV) record.MaxV = v;
}

void learnFromPixels(PLMReferenceColor& record, const plm_colour::IndexableImage& image) {
  if (image.pixelCount <= 0) return;
  // Pixel 0 defines the background, so the scan starts at 1.
  const plm_colour::PixelRgb background = plm_colour::pixelRgbAt(image.bytes);
  const int64_t end = image.pixelCount * image.bytesPerPixel;
  for (int64_t offset = image.bytesPerPixel; offset < end; offset += image.bytesPerPixel) {
    const plm_colour::PixelRgb colour = plm_colour::pixelRgbAt(image.bytes + offset);
    if (plm_colour::sameRgb(colour, background)) continue;
    float h = 0.0f;
    float s = 0.0f;
    float v = 0.0f;
    VyxConvertFloatRGBToFloatHSV(colour.r, colour.g, colour.b, &h, &s, &v);
    if (h > kHueFoldLimit) h = kFullTurn - h;
    widenBounds(record, h, s, v);
  }
}

void setBounds(PLMReferenceColor& record, const FixedBounds& bounds) {
  record.MinH = bounds.minH;
  record.MaxH = bounds.maxH;
  record.MinS = bounds.minS;
  record.MaxS = bounds.maxS;
  record.MinV = bounds.minV;
  record.MaxV = bounds.maxV;
}

void applyFixedBounds(PLMReferenceColor& record, const VyxUnicodeString& name) {
  if (name == PLM_COLOR_BLACK) {
    setBounds(record, kBlackBounds);
  } else if (name == PLM_COLOR_WHITE) {
    setBounds(record, kWhiteBounds);
  }
}

// Saturation and value spans are the plain differences, unlimited; only hue
// is widened by the margin and kept within one turn.
void rebuildBoxFromBounds(PLMReferenceColor& record) {
  record.dH = (record.MaxH - record.MinH) + kHueMargin;
  if (record.dH > kUpperLimit) record.dH = kUpperLimit;
  record.dS = record.MaxS - record.MinS;
  record.dV = record.MaxV - record.MinV;
  record.H = record.dH * kHalf + record.MinH;
  if (record.H > kUpperLimit) record.H = kUpperLimit;
  record.S = record.dS * kHalf + record.MinS;
  record.V = record.dV * kHalf + record.MinV;
}

}  // namespace

// The bounds persist in the record, so samples learned one after another for
// the same name add up. An image that cannot be scanned safely (fewer than 24
// bits per pixel, a negative size, 2^31 bytes of pixels or more) only sets
// _NbPixels, as any readable sample does before its pixels are read; the
// record keeps its bounds and box, and black and white are not overridden.
void PLMImageIndexing::getHSVThreshold(const VyxUnicodeString& name, const VyxUnicodeString& path) {
  if (path.GetLengthInChar() == 0) return;
  PLMReferenceColor* record = firstRecordNamed(_TabCol, _NbCol, name);
  if (!record) return;
  const VyxString narrowPath(path.ConvertToChar());
  const VyxPixelImagePtr image(VyxPixelImage::CreateFromFile(narrowPath, VyxReadOnly, kReservedOpenArgument));
  if (!image) {
    std::printf("%s", plm_colour::kMessageCannotReadImage);
    return;
  }
  const plm_colour::IndexableImage survey = plm_colour::surveyImage(*image);
  _NbPixels = survey.pixelsInImage;
  if (survey.scannable) {
    learnFromPixels(*record, survey);
    applyFixedBounds(*record, name);
    rebuildBoxFromBounds(*record);
  }
}
