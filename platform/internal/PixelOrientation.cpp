/*
 * Rewrites a decoded picture so that its pixels lie as they are shown. ApplyOrientation filters
 * out values and images with nothing to turn, then picks the pixel size as a template argument, so
 * each pixel copy has a fixed length. Orientations below 5 are swapped within the buffer; the
 * others are copied into a new buffer that replaces the old one. The helpers rely on that first
 * filter for sides of at least 1, and on rows without padding.
 */
#include "PixelOrientation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "ExifOrientation.h"
#include "PixelBuffer.h"

namespace vyx_image {

namespace {

constexpr int kMirror = 2;
constexpr int kHalfTurn = 3;
constexpr int kTranspose = 5;
constexpr int kQuarterClockwise = 6;
constexpr int kTransverse = 7;
constexpr int kQuarterAnticlockwise = 8;
// Quarter turns read the source along columns; tiles this wide keep both
// sides of the copy within the cache.
constexpr int kTile = 64;

template <int kBytes>
void swapPixels(unsigned char* a, unsigned char* b) {
  unsigned char keep[kBytes];
  std::memcpy(keep, a, kBytes);
  std::memcpy(a, b, kBytes);
  std::memcpy(b, keep, kBytes);
}

template <int kBytes>
void reversePixels(unsigned char* first, size_t count) {
  if (count < 2) return;
  unsigned char* last = first + (count - 1) * kBytes;
  // Stops when the two meet, so the middle pixel of an odd count stays and memcpy never gets
  // overlapping ranges.
  for (; first < last; first += kBytes, last -= kBytes) swapPixels<kBytes>(first, last);
}

template <int kBytes>
void turnInPlace(DecodedPixels& image) {
  const size_t width = size_t(image.width);
  const size_t height = size_t(image.height);
  const size_t stride = width * kBytes;
  if (image.orientation == kMirror) {
    for (size_t y = 0; y < height; ++y) reversePixels<kBytes>(image.pixels + y * stride, width);
  } else if (image.orientation == kHalfTurn) {
    // Rows follow each other without gaps, so reversing the whole image as one run flips both
    // axes: in a 3 by 2 picture, pixel 0 trades places with pixel 5.
    reversePixels<kBytes>(image.pixels, width * height);
  } else {  // 4: top and bottom swap
    for (size_t top = 0, bottom = height - 1; top < bottom; ++top, --bottom)
      std::swap_ranges(image.pixels + top * stride, image.pixels + (top + 1) * stride, image.pixels + bottom * stride);
  }
}

// The stored pixel that lands at (x, y) of the shown picture, for a quarter
// turn: shown sides are the stored ones swapped.
struct QuarterTurn {
  int orientation;
  size_t storedWidth;
  size_t storedHeight;
  void source(size_t x, size_t y, size_t& storedX, size_t& storedY) const {
    switch (orientation) {
      case kTranspose:
        storedX = y, storedY = x;
        break;
      case kQuarterClockwise:
        // For a stored picture 3 wide and 2 high, shown (0, 0) comes from stored (0, 1): the
        // bottom left corner moves to the top left.
        storedX = y, storedY = storedHeight - 1 - x;
        break;
      case kTransverse:
        storedX = storedWidth - 1 - y, storedY = storedHeight - 1 - x;
        break;
      default:  // kQuarterAnticlockwise
        storedX = storedWidth - 1 - y, storedY = x;
        break;
    }
  }
};

template <int kBytes>
void turnQuarter(const DecodedPixels& image, unsigned char* shown) {
  const QuarterTurn turn = {image.orientation, size_t(image.width), size_t(image.height)};
  const size_t shownWidth = size_t(image.height);
  const size_t shownHeight = size_t(image.width);
  const size_t storedStride = size_t(image.width) * kBytes;
  for (size_t tileY = 0; tileY < shownHeight; tileY += kTile) {
    for (size_t tileX = 0; tileX < shownWidth; tileX += kTile) {
      const size_t endY = std::min(shownHeight, tileY + kTile);
      const size_t endX = std::min(shownWidth, tileX + kTile);
      for (size_t y = tileY; y < endY; ++y) {
        for (size_t x = tileX; x < endX; ++x) {
          size_t storedX = 0, storedY = 0;
          turn.source(x, y, storedX, storedY);
          std::memcpy(shown + (y * shownWidth + x) * kBytes, image.pixels + storedY * storedStride + storedX * kBytes,
                      kBytes);
        }
      }
    }
  }
}

template <int kBytes>
bool applyWith(DecodedPixels& image) {
  if (image.orientation < kTranspose) {
    turnInPlace<kBytes>(image);
  } else {
    // Allocated before anything in `image` changes, so a failure leaves it intact.
    unsigned char* shown = AllocatePixelBuffer(size_t(image.width) * size_t(image.height) * kBytes);
    if (!shown) return false;
    turnQuarter<kBytes>(image, shown);
    std::free(image.pixels);
    image.pixels = shown;
    // Swapped only after the copy, since turnQuarter takes width and height as the stored sides.
    std::swap(image.width, image.height);
  }
  image.orientation = kOrientationAsStored;
  return true;
}

}  // namespace

bool SwapsSides(int orientation) { return orientation >= kTranspose && orientation <= kQuarterAnticlockwise; }

bool ApplyOrientation(DecodedPixels& image) {
  // Values outside 2 to 8 count as stored upright and succeed. This leaves only 4 and 8 for the
  // unnamed last branches above.
  if (image.orientation <= kOrientationAsStored || image.orientation > kQuarterAnticlockwise || !image.pixels ||
      image.width <= 0 || image.height <= 0) {
    image.orientation = kOrientationAsStored;
    return true;
  }
  return image.bytesPerPixel == 4 ? applyWith<4>(image) : applyWith<3>(image);
}

}  // namespace vyx_image
