// Picks the decoder from an image's first bytes (never from its name).
#ifndef VYX_INTERNAL_IMAGE_DECODER_H
#define VYX_INTERNAL_IMAGE_DECODER_H

#include <cstddef>

#include "DecodedImage.h"
#include "FileBytes.h"
#include "RowTarget.h"

namespace vyx_image {

// What an image file starts with: a stream that starts otherwise is refused
// with the text DecodeImage would give, without reading it to its end.
extern const StartCheck kImageFileStart;

// Decodes a PNG or JPEG datastream into the picture as shown (the EXIF
// orientation applied); anything else fails with "not a PNG or JPEG file".
bool DecodeImage(const unsigned char* bytes, size_t size, const DecodeLimits& limits, DecodedPixels& out,
                 DecodeFailure& failure);
// The rows as stored, strip by strip into `target` (see RowTarget.h), which
// learns the orientation from the layout it is started with.
bool DecodeImageRows(const unsigned char* bytes, size_t size, const DecodeLimits& limits, RowTarget& target,
                     DecodeFailure& failure);

}  // namespace vyx_image

#endif
