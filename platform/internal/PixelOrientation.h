// Turning decoded pixels from the stored layout into the picture as shown,
// for the eight EXIF orientations.
#ifndef VYX_INTERNAL_PIXEL_ORIENTATION_H
#define VYX_INTERNAL_PIXEL_ORIENTATION_H

#include "DecodedImage.h"

namespace vyx_image {

// Orientations 5 to 8 turn the picture a quarter: width and height swap.
bool SwapsSides(int orientation);

// Applies `image.orientation` to its pixels and sets it to 1. Mirrors and
// the half turn (2, 3, 4) work in place; quarter turns (5 to 8) need a
// second buffer for the time of the copy. False, with `image` unchanged, when
// that buffer cannot be had.
bool ApplyOrientation(DecodedPixels& image);

}  // namespace vyx_image

#endif
