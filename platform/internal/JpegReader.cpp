#include "JpegReader.h"

namespace vyx_image {

bool LooksLikeJpeg(const unsigned char*, size_t) { return false; }
bool DecodeJpeg(const unsigned char*, size_t, DecodedPixels&, DecodeFailure& failure) {
  SetFailure(failure, "not a PNG or JPEG file");
  return false;
}

}  // namespace vyx_image
