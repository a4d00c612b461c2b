// What the indexing run and threshold learning read of an image: its pixel
// count and, when the image can be scanned safely, its pixel bytes.
//
// An image is scanned only when it has at least 24 bits per pixel (red, green
// and blue are read from the first three bytes of every pixel), a size that
// is not negative, pixel data below 2^31 bytes, and pixel bytes whenever it
// has pixels. Sizes are multiplied in 64 bits, so no check can overflow.
#ifndef PLM_COLOUR_INDEXABLE_IMAGE_H
#define PLM_COLOUR_INDEXABLE_IMAGE_H

#include <cstdint>

#include "VyxPixelImage.h"

namespace plm_colour {

struct IndexableImage {
  // Width x height, or 0 when the image's size is negative or the product
  // does not fit a 32-bit int.
  int pixelsInImage = 0;
  // False when the image must not be scanned (see above).
  bool scannable = false;
  const unsigned char* bytes = nullptr;
  int64_t pixelCount = 0;
  int bytesPerPixel = 0;
};

// Asks the image for its bits per pixel, size and pixels, in this order.
IndexableImage surveyImage(VyxPixelImage& image);

}  // namespace plm_colour

#endif
