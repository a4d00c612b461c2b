// The indexing run over an image that arrives in strips: the whole-image
// run's checks and closing steps around the strip loop of the counting engine.
#include "PLMStripColorIndexing.h"

#include <climits>
#include <cstdint>

#include "ColourTableOrdering.h"
#include "counting/CountingKernel.h"
#include "counting/StripColourCounting.h"

namespace {

constexpr int kRunSucceeded = 0;
constexpr int kMinimumBytesPerPixel = 3;
// As for a whole image: pixel offsets are 32-bit signed numbers.
constexpr int64_t kPixelDataLimit = int64_t{1} << 31;

}  // namespace

PLMStripColorIndexing::PLMStripColorIndexing(PLMImageIndexing& indexer, int width, int height, int bytesPerPixel)
    : _indexer(indexer) {
  const bool sizeValid = width >= 0 && height >= 0;
  const int64_t pixelCount = sizeValid ? int64_t{width} * height : 0;
  if (pixelCount <= INT_MAX) _pixelsInImage = static_cast<int>(pixelCount);
  const bool deepEnough = bytesPerPixel >= kMinimumBytesPerPixel;
  const bool smallEnough = deepEnough && pixelCount < kPixelDataLimit && pixelCount * bytesPerPixel < kPixelDataLimit;
  if (!sizeValid || !smallEnough) return;
  _expected = pixelCount;
  _counter = std::make_unique<plm_colour::StripColourCounter>(indexer._TabCol, indexer._NbCol, pixelCount,
                                                              bytesPerPixel, plm_colour::preferredKernel());
}

PLMStripColorIndexing::~PLMStripColorIndexing() = default;

int PLMStripColorIndexing::addPixels(const unsigned char* pixels, long long count) {
  if (!_counter || _finished || !pixels || count < 0 || count > _expected - _received) return PLM_E_FAIL;
  _counter->add(pixels, count);
  _received += count;
  return kRunSucceeded;
}

int PLMStripColorIndexing::finish() {
  if (_finished) return PLM_E_FAIL;
  _finished = true;
  _indexer._NbPixels = _pixelsInImage;
  _indexer._NbProcessedPixels = 0;
  if (!_counter || _received != _expected) return PLM_E_FAIL;
  // Below 2^31 bytes of at least 3 per pixel, the number fits an int.
  _indexer._NbProcessedPixels = static_cast<int>(_counter->finish());
  plm_colour::mergeNeighbourCounts(_indexer._TabCol, _indexer._NbCol);
  _indexer.SortColors();
  return kRunSucceeded;
}
