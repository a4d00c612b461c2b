#include "IndexableImage.h"

#include <climits>

namespace plm_colour {

namespace {

constexpr int kBitsPerByte = 8;
constexpr int kMinimumBytesPerPixel = 3;  // red, green, blue
// Pixel offsets are 32-bit signed numbers in the host's image model.
constexpr int64_t kPixelDataLimit = int64_t{1} << 31;

}  // namespace

IndexableImage surveyImage(VyxPixelImage& image) {
  IndexableImage survey;
  const int bitsPerPixel = image.GetBitsPerPixel();
  int width = 0;
  int height = 0;
  image.GetSize(width, height);

  const bool sizeValid = width >= 0 && height >= 0;
  const int64_t pixelCount = sizeValid ? int64_t{width} * height : 0;
  if (pixelCount <= INT_MAX) survey.pixelsInImage = static_cast<int>(pixelCount);
  survey.bytesPerPixel = bitsPerPixel / kBitsPerByte;
  survey.pixelCount = pixelCount;
  survey.bytes = image.GetPixels();

  const bool deepEnough = survey.bytesPerPixel >= kMinimumBytesPerPixel;
  // The first test keeps the product within 64 bits.
  const bool smallEnough =
      deepEnough && pixelCount < kPixelDataLimit && pixelCount * survey.bytesPerPixel < kPixelDataLimit;
  const bool hasBytes = pixelCount == 0 || survey.bytes != nullptr;
  survey.scannable = sizeValid && deepEnough && smallEnough && hasBytes;
  return survey;
}

}  // namespace plm_colour
