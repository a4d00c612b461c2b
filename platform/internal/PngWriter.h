// PNG encoding with libpng, tuned for the many small images the library
// writes: indexed colour when an image has at most 256 colours, fast zlib
// level, no row filters, no fsync.
#ifndef VYX_INTERNAL_PNG_WRITER_H
#define VYX_INTERNAL_PNG_WRITER_H

namespace vyx_image {

enum class PngWriteResult { kOk, kCannotOpen, kEncoderFailed };

// Writes width x height pixels of `channels` bytes (1 grey, 3 RGB, 4 RGBA),
// rows back to back, to `path`, replacing it in one step (see
// AtomicFileWrite). Null `pixels` stands for an image of zero bytes.
// RGB and RGBA images of at most 256 colours are written with a palette of
// 1, 2, 4 or 8 bits per pixel, RGBA ones with a tRNS chunk so that they
// still read back with their alpha channel; others as 8-bit truecolour.
// kCannotOpen: the path is a folder, or no file can be created beside it;
// kEncoderFailed: libpng failed or the data did not reach the disk. On either
// failure the old file at `path`, if any, is untouched.
PngWriteResult WritePngFile(const char* path, const unsigned char* pixels, int width, int height, int channels);

}  // namespace vyx_image

#endif
