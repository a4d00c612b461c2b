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
// C++ callers hold an image in a VyxPixelImagePtr instead, so that every
// way out of a scope releases it:
//
//   VyxPixelImagePtr image(VyxPixelImage::CreateFromFile(path, VyxReadOnly, 0));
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
//   for typing, /dev/zero never ends); a FIFO is read up to the same limit,
//   and no further than its first bytes when they are no PNG or JPEG;
// - images of more than GetMaxPixels() pixels, from their header (268
//   megapixels unless the host sets another limit; never more than
//   kLargestMaxPixels, so that the pixels stay below 2^31 bytes);
// - 12-bit, lossless and hierarchical JPEG, and progressive JPEG of more
//   than 100 scans (each scan is a pass over the whole image).
// PNG chunks that do not make the pixels (text, colour profiles) are
// skipped without being inflated.
//
// Writing: PNG only, from RGB or RGBA pixels. A regular file is written to a
// temporary file in the target's folder and renamed over the target, so a
// failed write never leaves a truncated file where a good one stood; a file
// replaced keeps its mode (and its owner and group where the process may
// set them). A symbolic link is followed: the file it leads to is replaced,
// the link stays. A path that exists but is no regular file (a device, a
// FIFO, a terminal, /dev/stdout) is written into, never replaced; a FIFO
// that no process reads fails at once. Hard links to a replaced file keep
// the old content.
#ifndef VYX_PIXEL_IMAGE_H
#define VYX_PIXEL_IMAGE_H

#include <cstddef>
#include <memory>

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

// Results of WriteToFile; VyxPixelImage::WriteStatusText says each in words.
enum VyxPixelImageWriteStatus {
  VyxWriteOK = 0,
  VyxWriteUnknownFormat = 1,       // format name other than "PNG" (any case)
  VyxWriteCannotOpen = 2,          // the file cannot be opened, for a reason none below names
  VyxWriteEncoderFailed = 3,       // libpng failed (out of memory)
  VyxWriteNoPixels = 4,            // empty image, or a pixel format PNG cannot take
  VyxWriteNoFolder = 5,            // the folder does not exist (ENOENT, ENOTDIR), or the path is empty
  VyxWritePermissionDenied = 6,    // EACCES, EPERM
  VyxWriteReadOnlyFileSystem = 7,  // EROFS
  VyxWriteNoSpace = 8,             // ENOSPC: the disk is full, or has no inodes left
  VyxWriteQuotaExceeded = 9,       // EDQUOT
  VyxWriteIsFolder = 10,           // the path is a folder
  VyxWriteFileTooLarge = 11,       // EFBIG: the process's file size limit, or the file system's
  VyxWriteNoReader = 12,           // a FIFO or pipe that no process reads (ENXIO, EPIPE)
  VyxWriteDeviceError = 13,        // EIO: the device failed
  VyxWriteBadPath = 14,            // ENAMETOOLONG, ELOOP: the path is too long or its links loop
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

  // Width x height as the header of the image file at `path` claims, read
  // without decoding anything: what reading it would cost before it is
  // read. 0 when the file has no header this component reads.
  static unsigned long long ClaimedPixelsOfFile(const VyxString& path);

  // Whether a stream whose first `size` bytes these are may hold an image
  // this component reads: false only once kSignatureBytes or more came that
  // begin no PNG or JPEG, so that a reader of an endless stream (a pipe fed
  // from /dev/zero) can stop there instead of at kMaxFileBytes.
  static constexpr size_t kSignatureBytes = 8;
  static bool StartsLikeImage(const unsigned char* bytes, size_t size);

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

  // A VyxPixelImageWriteStatus in words, for messages: "no space left on the
  // device", "the folder does not exist", ...; other numbers give "unknown
  // write status". Never null.
  static const char* WriteStatusText(int status);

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

// The owner of an image from CreateFromFile/CreateFromMemory: Release, never
// delete, since the host may hand out images it made otherwise.
struct VyxPixelImageRelease {
  void operator()(VyxPixelImage* image) const {
    if (image) image->Release();
  }
};
using VyxPixelImagePtr = std::unique_ptr<VyxPixelImage, VyxPixelImageRelease>;

#endif
