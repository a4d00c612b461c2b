// VyxPixelImage: the host's pixel image, on libpng and libjpeg-turbo.
//
// Pixels are width x height, row 0 first, rows back to back without padding,
// pixel i at byte i * bytes-per-pixel; bytes are red, green, blue[, alpha].
//
//   VyxPixelImage* image = VyxPixelImage::CreateFromFile("photo.jpg", VyxReadOnly, 0);
//   if (!image) { ... }            // unreadable: null, nothing thrown
//   int w = 0, h = 0; image->GetSize(w, h);
//   const unsigned char* rgb = image->GetPixels();
//   image->Release();              // ends the image's life
//
// Reading: the format is taken from the file's first bytes, not its name.
// PNG (every colour type and bit depth, tRNS, interlacing) and JPEG
// (baseline, progressive, greyscale, CMYK) are read. Images with an alpha
// channel or tRNS come out as 32 bits per pixel RGBA, all others as 24 bits
// RGB; 16-bit samples are reduced to 8 bits. A JPEG's EXIF orientation is
// applied: the pixels are the picture as people see it, not as the camera
// stored it (a phone photo taken upright is stored on its side).
// Refused, with a reason and before anything large is allocated:
// - files above kMaxFileBytes (1 GiB), and devices (a terminal would wait
//   for typing, /dev/zero never ends); a FIFO is read up to the same limit;
// - images of more than GetMaxPixels() pixels, from their header (268
//   megapixels unless the host sets another limit; never more than
//   kLargestMaxPixels, so that the pixels stay below 2^31 bytes);
// - 12-bit, lossless and hierarchical JPEG, and progressive JPEG of more
//   than 100 scans (each scan is a pass over the whole image).
// PNG chunks that do not make the pixels (text, colour profiles) are
// skipped without being inflated.
//
// Writing: PNG only, from RGB or RGBA pixels. The file is written to a
// temporary file in the target's folder and renamed over the target, so a
// failed write never leaves a truncated file where a good one stood.
#ifndef VYX_PIXEL_IMAGE_H
#define VYX_PIXEL_IMAGE_H

#include <cstddef>

#include "VyxHostExport.h"
#include "VyxString.h"

enum VyxPixelImageFormat {
  VyxPixelImageFormatGrey = 1,  // 1 byte per pixel; for hosts and tests only, never read from files
  VyxPixelImageFormatRGB = 2,   // 3 bytes per pixel
  VyxPixelImageFormatRGBA = 3,  // 4 bytes per pixel
};

enum VyxDeallocatePixels {
  VyxDeallocatePixelsNever = 2,  // the bytes stay the caller's
};

enum VyxReadOnlyState {
  VyxReadOnly = 1,
};

// Results of WriteToFile.
enum VyxPixelImageWriteStatus {
  VyxWriteOK = 0,
  VyxWriteUnknownFormat = 1,   // format name other than "PNG" (any case)
  VyxWriteCannotOpen = 2,      // the folder is missing or not writable, or the path is a folder
  VyxWriteEncoderFailed = 3,   // libpng failed, or the disk filled up
  VyxWriteNoPixels = 4,        // empty image, or a pixel format PNG cannot take
};

class VYXHOST_API VyxPixelImage {
 public:
  static constexpr unsigned long long kMaxFileBytes = 1ull << 30;
  // Above the 200 megapixels of the largest phone and camera sensors.
  static constexpr unsigned long long kDefaultMaxPixels = 1ull << 28;
  static constexpr unsigned long long kLargestMaxPixels = (1ull << 29) - 1;

  // The pixel limit of every later read, in every thread of the process.
  // 0 restores the default; values above kLargestMaxPixels give it.
  static void SetMaxPixels(unsigned long long pixels);
  static unsigned long long GetMaxPixels();

  // Null when the file cannot be read; `failureReason`, when given, then
  // receives one line saying why ("not a PNG or JPEG file", ...).
  static VyxPixelImage* CreateFromFile(const VyxString& path, VyxReadOnlyState state, int reserved);
  static VyxPixelImage* CreateFromFile(const VyxString& path, VyxReadOnlyState state, int reserved,
                                       VyxString* failureReason);
  // The same decoding on bytes already in memory.
  static VyxPixelImage* CreateFromMemory(const unsigned char* bytes, size_t size, VyxString* failureReason);

  // A local image of the given size, its pixels zeroed. Sizes below 0 count as 0.
  VyxPixelImage(int width, int height, VyxPixelImageFormat format);

  // Ends the life of an image from CreateFromFile/CreateFromMemory (deletes it). Returns 0.
  virtual int Release();

  virtual int GetBitsPerPixel() const;
  virtual void GetSize(int& width, int& height) const;

  // First pixel byte; null only for an image without pixels.
  virtual unsigned char* GetPixels();

  virtual ~VyxPixelImage();

  // Takes `bytes` as the pixels (width x height in `format`); with
  // VyxDeallocatePixelsNever the bytes stay the caller's and are never freed
  // here. Returns 0, or -1 (image unchanged) for a negative size, an unknown
  // format or null bytes with a non-zero size.
  virtual int Modify(int width, int height, VyxPixelImageFormat format, unsigned char* bytes,
                     VyxDeallocatePixels deallocate);

  // Writes the image; the format name is "PNG". Returns a VyxPixelImageWriteStatus.
  virtual int WriteToFile(const VyxString& format, const VyxString& path) const;

  VyxPixelImage(const VyxPixelImage&) = delete;
  VyxPixelImage& operator=(const VyxPixelImage&) = delete;

 private:
  VyxPixelImage(int width, int height, VyxPixelImageFormat format, unsigned char* ownedBytes);
  size_t pixelBytes() const;

  int _width = 0;
  int _height = 0;
  VyxPixelImageFormat _format = VyxPixelImageFormatRGB;
  unsigned char* _pixels = nullptr;  // owned when _ownsPixels
  bool _ownsPixels = false;
};

#endif
