// Reading an image strip by strip: the rows of a PNG or JPEG file handed to
// the caller as they are decoded, for work that needs each pixel once (colour
// counting) and no buffer for the whole picture. The pixels are exactly those
// VyxPixelImage::CreateFromFile gives before it turns them upright (see
// Begin), with the same limits (VyxPixelImage::SetMaxPixels) and failures.
//
//   class Counter : public VyxPixelStripSink { ... };
//   Counter counter;
//   VyxString reason;
//   if (!VyxReadImageStrips(VyxString("photo.jpg"), counter, &reason)) { ... }
//
// The sink is called on the reading thread, in row order: Begin once, then
// for each strip StripBuffer (where the decoder writes the rows) and
// StripReady (the rows are there). Strips have the number of rows Begin asked
// for, the last one fewer; an interlaced PNG, which can only be decoded
// whole, comes as a single strip of every row. Rows are width x
// bytesPerPixel bytes, back to back. An exception from the sink stops the
// read, which then fails with the exception's message ("out of memory" for
// std::bad_alloc); nothing is left allocated.
#ifndef VYX_PIXEL_STRIPS_H
#define VYX_PIXEL_STRIPS_H

#include <cstddef>

#include "VyxHostExport.h"
#include "VyxString.h"

class VYXHOST_API VyxPixelStripSink {
 public:
  virtual ~VyxPixelStripSink();

  // The image's size and layout: 3 (RGB) or 4 (RGBA) bytes per pixel. Rows
  // come as stored; `orientation` (EXIF, 1-8; 1 for upright) says how the
  // picture is to be turned for showing, which VyxPixelImage applies and
  // this read does not. Returns the rows per strip wanted, or 0 to decline
  // the image: the read then stops and fails with the reason "declined".
  virtual int Begin(int width, int height, int bytesPerPixel, int orientation) = 0;
  // Room for rows [firstRow, firstRow + rowCount); null stops the read as
  // out of memory. The memory stays the sink's.
  virtual unsigned char* StripBuffer(int firstRow, int rowCount) = 0;
  // The rows are decoded into the last buffer given. False stops the read
  // (reason "stopped").
  virtual bool StripReady(int firstRow, int rowCount) = 0;
};

// Reads the file at `path` into `sink`. True when every row was delivered;
// otherwise false, with the reason in `failureReason` when it is not null.
// A PNG file is decoded as it is read, a block at a time, and never held
// whole; a JPEG file is read whole first (a fraction of its pixels).
VYXHOST_API bool VyxReadImageStrips(const VyxString& path, VyxPixelStripSink& sink, VyxString* failureReason);

// Sees the bytes of the file as a strip read takes them, every byte once
// and in order, on the reading thread: a caller that also needs the file's
// bytes (a content hash) has them from the same reading. The read goes on
// to the end of a regular file however the decode ends, so that FileEnd
// comes whenever the file could be read to its end; without it (the file
// could not be opened or read, or a FIFO was refused from its first bytes)
// the observer has seen only part of the file, or none of it. FileBytes is
// called from within the decoders' reading and must not throw.
class VYXHOST_API VyxFileBytesObserver {
 public:
  virtual ~VyxFileBytesObserver();
  virtual void FileBytes(const unsigned char* bytes, size_t size) = 0;
  virtual void FileEnd() = 0;
};
// The same read, with the file's bytes shown to `observer` (null for none).
VYXHOST_API bool VyxReadImageStrips(const VyxString& path, VyxPixelStripSink& sink, VyxString* failureReason,
                                    VyxFileBytesObserver* observer);
// The same for an image file's bytes already in memory.
VYXHOST_API bool VyxReadImageStripsFromMemory(const unsigned char* bytes, size_t size, VyxPixelStripSink& sink,
                                              VyxString* failureReason);

// What Begin would be told of the image file at `path`, read from its
// header alone (a PNG's chunks up to its image data, a JPEG's markers up to
// its first scan) without decoding a pixel: so that a caller can tell
// whether it would decline the image before it reads the file (or starts a
// thread to read it). False when the header cannot be read this way; the
// read itself then says why, or reads it after all. The whole file is not
// checked: an image whose header reads may still fail to read.
struct VyxPixelStripLayout {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;  // 3 (RGB) or 4 (RGBA)
  int orientation = 0;    // EXIF, 1-8
};
VYXHOST_API bool VyxReadImageStripLayout(const VyxString& path, VyxPixelStripLayout& layout);
// The same for an image file's bytes in memory.
VYXHOST_API bool VyxReadImageStripLayoutFromMemory(const unsigned char* bytes, size_t size,
                                                   VyxPixelStripLayout& layout);

#endif
