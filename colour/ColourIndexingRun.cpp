// The indexing run: count the pixels of one image per record, then gather
// each name's total into its first record and sort the table by count.
#include <cstdio>

#include "ColourMessages.h"
#include "ColourTableOrdering.h"
#include "IndexableImage.h"
#include "PLMImageIndexing.h"
#include "VyxString.h"
#include "counting/FastColourCounting.h"

namespace {

constexpr int kRunSucceeded = 0;
constexpr int kReservedOpenArgument = 0;

}  // namespace

// Both counters describe the last run only, and a run that cannot read its
// image describes none: they are cleared before any check.
int PLMImageIndexing::runColorIndexing(const VyxUnicodeString& path) {
  _NbPixels = 0;
  _NbProcessedPixels = 0;
  if (path.GetLengthInChar() == 0) return PLM_E_FAIL;
  if (_NbCol == 0) {
    std::printf("%s", plm_colour::kMessageNoPredefinedColours);
    return PLM_E_FAIL;
  }
  const VyxString narrowPath(path.ConvertToChar());
  const VyxPixelImagePtr image(VyxPixelImage::CreateFromFile(narrowPath, VyxReadOnly, kReservedOpenArgument));
  if (!image) {
    std::printf("%s", plm_colour::kMessageCannotReadImage);
    return PLM_E_FAIL;
  }
  return runColorIndexing(image.get());
}

// The image stays the caller's. An image that cannot be scanned safely (fewer
// than 24 bits per pixel, a negative size, 2^31 bytes of pixels or more)
// is refused: _NbPixels takes its pixel count (0 when that is not a valid
// int), _NbProcessedPixels 0, and no count or order changes.
int PLMImageIndexing::runColorIndexing(VyxPixelImage* image) {
  if (!image) return PLM_E_FAIL;
  const plm_colour::IndexableImage survey = plm_colour::surveyImage(*image);
  _NbPixels = survey.pixelsInImage;
  if (!survey.scannable) {
    _NbProcessedPixels = 0;
    return PLM_E_FAIL;
  }
  // Below 2^31 bytes of at least 3 per pixel, the number fits an int.
  _NbProcessedPixels = static_cast<int>(
      plm_colour::countColoursFast(_TabCol, _NbCol, survey.bytes, survey.pixelCount, survey.bytesPerPixel));
  plm_colour::mergeNeighbourCounts(_TabCol, _NbCol);
  SortColors();
  return kRunSucceeded;
}
