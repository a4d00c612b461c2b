#include "ImageDecoder.h"

#include "JpegReader.h"
#include "PngReader.h"

namespace vyx_image {

bool DecodeImage(const unsigned char* bytes, size_t size, DecodedPixels& out, DecodeFailure& failure) {
  out = DecodedPixels();
  if (bytes && LooksLikePng(bytes, size)) return DecodePng(bytes, size, out, failure);
  if (bytes && LooksLikeJpeg(bytes, size)) return DecodeJpeg(bytes, size, out, failure);
  SetFailure(failure, "not a PNG or JPEG file");
  return false;
}

}  // namespace vyx_image
