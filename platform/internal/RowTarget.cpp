/*
 * Backs the whole-image decode with a single buffer that Start allocates and Discard frees.
 */
#include "RowTarget.h"

#include <cstdlib>

#include "PixelBuffer.h"

namespace vyx_image {

bool WholeImageTarget::Start(const ImageLayout& layout, DecodeFailure& failure) noexcept {
  // Widened before multiplying: 30000 x 30000 x 4 is 3,600,000,000, beyond a 32-bit int.
  _out.pixels = AllocatePixelBuffer(size_t(layout.width) * size_t(layout.height) * size_t(layout.bytesPerPixel));
  if (!_out.pixels) {
    SetFailure(failure, "out of memory");
    return false;
  }
  // StripRows and Strip compute from these, so Start must succeed first.
  _out.width = layout.width;
  _out.height = layout.height;
  _out.bytesPerPixel = layout.bytesPerPixel;
  _out.orientation = layout.orientation;
  return true;
}

void WholeImageTarget::Discard() noexcept {
  std::free(_out.pixels);
  // Drops the freed pointer together with the layout.
  _out = DecodedPixels();
}

}  // namespace vyx_image
