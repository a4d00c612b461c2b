// JPEG decoding with libjpeg-turbo: baseline, progressive, greyscale and CMYK
// (Adobe's inverted form included), to 8-bit RGB. 12-bit, lossless and
// hierarchical files are refused as unsupported, progressive ones of more
// than 100 scans too.
#ifndef VYX_INTERNAL_JPEG_READER_H
#define VYX_INTERNAL_JPEG_READER_H

#include <cstddef>
#include <cstdio>

#include "DecodedImage.h"
#include "RowTarget.h"

namespace vyx_image {

// True when `bytes` begin with a JPEG start-of-image marker.
bool LooksLikeJpeg(const unsigned char* bytes, size_t size);

// Decodes a whole JPEG datastream. On success `out` owns the pixels, as
// stored, and `out.orientation` holds the EXIF orientation; on failure
// nothing stays allocated and `failure` says why.
bool DecodeJpeg(const unsigned char* bytes, size_t size, const DecodeLimits& limits, DecodedPixels& out,
                DecodeFailure& failure);

// The same decode, strip by strip into `target`.
bool DecodeJpegRows(const unsigned char* bytes, size_t size, const DecodeLimits& limits, RowTarget& target,
                    DecodeFailure& failure);

// The layout DecodeJpegRows would start `target` with, from the markers of
// the JPEG file read from `file` up to its first scan; false when they
// cannot be read. Nothing is decoded.
bool ReadJpegFileLayout(std::FILE* file, ImageLayout& layout);

}  // namespace vyx_image

#endif
