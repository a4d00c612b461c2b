// PNG decoding with libpng: every colour type and bit depth, tRNS and
// interlacing, to 8-bit RGB or (alpha channel or tRNS present) RGBA. Chunks
// that do not make the pixels (text, colour profiles, ...) are skipped unread.
#ifndef VYX_INTERNAL_PNG_READER_H
#define VYX_INTERNAL_PNG_READER_H

#include <cstddef>
#include <cstdio>

#include "DecodedImage.h"
#include "FileBytes.h"
#include "RowTarget.h"

namespace vyx_image {

constexpr size_t kPngSignatureSize = 8;

// True when `bytes` begin with the PNG signature.
bool LooksLikePng(const unsigned char* bytes, size_t size);

// Decodes a whole PNG datastream. On success `out` owns the pixels; on
// failure nothing stays allocated and `failure` says why.
bool DecodePng(const unsigned char* bytes, size_t size, const DecodeLimits& limits, DecodedPixels& out,
               DecodeFailure& failure);

// The same decode, strip by strip into `target`.
bool DecodePngRows(const unsigned char* bytes, size_t size, const DecodeLimits& limits, RowTarget& target,
                   DecodeFailure& failure);

// The same decode from a file as it is read: only libpng's buffers and one
// block of the file are held, never the whole file. `stream` is left where
// the decode stopped reading (after IEND when it succeeded). A read failure
// gives the stream's own text.
bool DecodePngStreamRows(FileStream& stream, const DecodeLimits& limits, RowTarget& target, DecodeFailure& failure);

// The layout DecodePngRows would start `target` with, from the chunks of
// the PNG file read from `file` up to its first IDAT; false when they cannot
// be read. Nothing is inflated.
bool ReadPngFileLayout(std::FILE* file, ImageLayout& layout);

}  // namespace vyx_image

#endif
