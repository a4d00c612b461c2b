// Where a decoder puts the rows of an image: strips of consecutive rows,
// each handed over as soon as it is decoded. The whole-image decode is one
// such target (WholeImageTarget); a caller that consumes rows as they come
// (colour counting while the next strip decodes) is another, and never needs
// a buffer for the whole picture.
//
// Decoders call these from within their setjmp frames: no member may throw,
// and a target must own nothing that a longjmp past it would leak (the
// decoder calls Discard on every failure after Start).
#ifndef VYX_INTERNAL_ROW_TARGET_H
#define VYX_INTERNAL_ROW_TARGET_H

#include <cstddef>

#include "DecodedImage.h"

namespace vyx_image {

// What a decoder knows of an image before its first row.
struct ImageLayout {
  int width;
  int height;
  int bytesPerPixel;  // 3 (RGB) or 4 (RGBA)
  int orientation;    // EXIF orientation 1-8; rows always come as stored
};

class RowTarget {
 public:
  virtual ~RowTarget() = default;

  // The image's layout once known, before any row. False refuses the image;
  // `failure` then says why.
  virtual bool Start(const ImageLayout& layout, DecodeFailure& failure) noexcept = 0;
  // Rows per strip, at least 1. A decoder that can only produce the whole
  // image at once (interlaced PNG) asks for one strip of every row.
  virtual int StripRows() const noexcept = 0;
  // Room for rows [first, first + count), back to back at width x
  // bytesPerPixel bytes each; null when out of memory.
  virtual unsigned char* Strip(int first, int count) noexcept = 0;
  // Those rows hold their pixels now. False stops the decode; `failure`
  // then says why.
  virtual bool StripDone(int first, int count, DecodeFailure& failure) noexcept = 0;
  // The decode failed after Start: let go of what it made.
  virtual void Discard() noexcept = 0;
};

// Every row into one buffer from AllocatePixelBuffer, handed to `out`.
class WholeImageTarget final : public RowTarget {
 public:
  explicit WholeImageTarget(DecodedPixels& out) : _out(out) {}

  bool Start(const ImageLayout& layout, DecodeFailure& failure) noexcept override;
  int StripRows() const noexcept override { return _out.height; }
  unsigned char* Strip(int first, int) noexcept override {
    return _out.pixels + size_t(first) * size_t(_out.width) * size_t(_out.bytesPerPixel);
  }
  bool StripDone(int, int, DecodeFailure&) noexcept override { return true; }
  void Discard() noexcept override;

 private:
  DecodedPixels& _out;
};

}  // namespace vyx_image

#endif
