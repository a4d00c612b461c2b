// PNG encoding with libpng, tuned for the many small images the library
// writes: indexed colour when an image has at most 256 colours, fast zlib
// level, no row filters, no fsync.
#ifndef VYX_INTERNAL_PNG_WRITER_H
#define VYX_INTERNAL_PNG_WRITER_H

namespace vyx_image {

enum class PngWriteResult { kOk, kCannotOpen, kWriteFailed, kEncoderFailed };

// Writes width x height pixels of `channels` bytes (1 grey, 3 RGB, 4 RGBA),
// rows back to back, to `path` (see OutputFile: a regular file is replaced
// in one step, a device or FIFO written into). Null `pixels` stands for an
// image of zero bytes.
// RGB and RGBA images of at most 256 colours are written with a palette of
// 1, 2, 4 or 8 bits per pixel, RGBA ones with a tRNS chunk so that they
// still read back with their alpha channel; others as 8-bit truecolour.
// kCannotOpen: nothing could be opened for the path; kWriteFailed: the data
// did not reach the file; both with the system error in `systemError`.
// kEncoderFailed: libpng failed (out of memory). On every failure the old
// regular file at `path`, if any, is untouched.
PngWriteResult WritePngFile(const char* path, const unsigned char* pixels, int width, int height, int channels,
                            int& systemError);

}  // namespace vyx_image

#endif
