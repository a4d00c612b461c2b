// The orientation tag of an EXIF block: how the stored pixels must be turned
// to give the picture as people see it. Phones store most photos as the
// sensor saw them and set this tag instead of turning the pixels.
#ifndef VYX_INTERNAL_EXIF_ORIENTATION_H
#define VYX_INTERNAL_EXIF_ORIENTATION_H

#include <cstddef>

namespace vyx_image {

constexpr int kOrientationAsStored = 1;

// True when `data` starts as an EXIF block does ("Exif\0\0").
bool IsExifBlock(const unsigned char* data, size_t size);

// The orientation (1 to 8, as EXIF numbers them) in `data`, the payload of a
// JPEG APP1 segment ("Exif\0\0" and a TIFF structure). 1 for a block without
// the tag, with a value outside 1 to 8, or damaged anywhere on the way to it:
// every offset is checked against `size`.
int ExifOrientation(const unsigned char* data, size_t size);

}  // namespace vyx_image

#endif
