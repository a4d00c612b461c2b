/*
 * Chooses between the PNG and JPEG decoders by signature and fails with one text when neither
 * matches. DecodeImage decodes the pixels as stored and then applies their orientation, while
 * DecodeImageRows leaves the rows unturned for its target. kImageFileStart hands the same tests
 * and text to a file read.
 */
#include "ImageDecoder.h"

#include <cstdlib>

#include "JpegReader.h"
#include "PixelOrientation.h"
#include "PngReader.h"

namespace vyx_image {

namespace {

constexpr const char* kNotAnImage = "not a PNG or JPEG file";
// PNG's signature is the longer one.
constexpr size_t kSignatureBytes = 8;

bool looksLikeImage(const unsigned char* bytes, size_t size) {
  return LooksLikePng(bytes, size) || LooksLikeJpeg(bytes, size);
}

bool decodeAsStored(const unsigned char* bytes, size_t size, const DecodeLimits& limits, DecodedPixels& out,
                    DecodeFailure& failure) {
  if (bytes && LooksLikePng(bytes, size)) return DecodePng(bytes, size, limits, out, failure);
  if (bytes && LooksLikeJpeg(bytes, size)) return DecodeJpeg(bytes, size, limits, out, failure);
  SetFailure(failure, kNotAnImage);
  return false;
}

}  // namespace

// A file of fewer than eight bytes ends before this check runs, so it is left to the decode
// functions to refuse.
const StartCheck kImageFileStart = {kSignatureBytes, &looksLikeImage, kNotAnImage};

bool DecodeImageRows(const unsigned char* bytes, size_t size, const DecodeLimits& limits, RowTarget& target,
                     DecodeFailure& failure) {
  if (bytes && LooksLikePng(bytes, size)) return DecodePngRows(bytes, size, limits, target, failure);
  if (bytes && LooksLikeJpeg(bytes, size)) return DecodeJpegRows(bytes, size, limits, target, failure);
  SetFailure(failure, kNotAnImage);
  return false;
}

bool DecodeImage(const unsigned char* bytes, size_t size, const DecodeLimits& limits, DecodedPixels& out,
                 DecodeFailure& failure) {
  out = DecodedPixels();
  if (!decodeAsStored(bytes, size, limits, out, failure)) return false;
  if (ApplyOrientation(out)) return true;
  // A failed turn still leaves pixels to free; emptying `out` afterwards keeps the caller from
  // freeing them again.
  std::free(out.pixels);
  out = DecodedPixels();
  SetFailure(failure, "out of memory");
  return false;
}

}  // namespace vyx_image
