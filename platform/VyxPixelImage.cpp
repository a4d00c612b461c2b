/*
 * Manages one pixel buffer with its size and format, filled by decoding a file or memory, by a
 * caller's bytes through Modify, or with zeros on first use, and writes it out as PNG.
 * CreateFromFile reads the bytes and hands them to CreateFromMemory, which decodes under a
 * process-wide pixel limit. _ownsPixels records whether the destructor and Modify must release the
 * buffer. The release size comes from the current width, height and format, so these must describe
 * an owned buffer until it is released.
 */
#include "VyxPixelImage.h"

#include <strings.h>

#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <new>
#include <vector>

#include "internal/DecodedImage.h"
#include "internal/FileBytes.h"
#include "internal/ImageDecoder.h"
#include "internal/ImageHeader.h"
#include "internal/PixelBuffer.h"
#include "internal/PngWriter.h"

namespace {

constexpr int kBitsPerByte = 8;
constexpr const char* kPngFormatName = "PNG";

int bytesPerPixelOf(VyxPixelImageFormat format) {
  switch (format) {
    case VyxPixelImageFormatGrey:
      return 1;
    case VyxPixelImageFormatRGB:
      return 3;
    case VyxPixelImageFormatRGBA:
      return 4;
  }
  return 0;
}

// Anything but 4 becomes RGB, which relies on the decoder delivering only 3 or 4 bytes per pixel.
VyxPixelImageFormat formatWithBytesPerPixel(int bytesPerPixel) {
  return bytesPerPixel == 4 ? VyxPixelImageFormatRGBA : VyxPixelImageFormatRGB;
}

void reportFailure(VyxString* failureReason, const vyx_image::DecodeFailure& failure) {
  if (failureReason) *failureReason = VyxString(failure.text);
}

// Shared by all images and threads; relaxed ordering is enough because no other data is published
// through this value.
std::atomic<unsigned long long> gMaxPixels{VyxPixelImage::kDefaultMaxPixels};

// `otherwise` answers for errors without a status of their own and reflects the failing stage:
// WriteToFile passes VyxWriteCannotOpen for an open failure and VyxWriteDeviceError for a write
// failure.
VyxPixelImageWriteStatus statusOfSystemError(int error, VyxPixelImageWriteStatus otherwise) {
  switch (error) {
    case ENOENT:
    case ENOTDIR:
      return VyxWriteNoFolder;
    case EACCES:
    case EPERM:
      return VyxWritePermissionDenied;
    case EROFS:
      return VyxWriteReadOnlyFileSystem;
    case ENOSPC:
      return VyxWriteNoSpace;
    case EDQUOT:
      return VyxWriteQuotaExceeded;
    case EISDIR:
      return VyxWriteIsFolder;
    case EFBIG:
      return VyxWriteFileTooLarge;
    case ENXIO:
    case EPIPE:
      return VyxWriteNoReader;
    case EIO:
      return VyxWriteDeviceError;
    case ENAMETOOLONG:
    case ELOOP:
      return VyxWriteBadPath;
    case ENOMEM:
      return VyxWriteEncoderFailed;
    default:
      return otherwise;
  }
}

// Takes a snapshot, so a SetMaxPixels call during a decode does not change the limits handed to
// it.
vyx_image::DecodeLimits currentLimits() {
  vyx_image::DecodeLimits limits;
  limits.maxPixels = gMaxPixels.load(std::memory_order_relaxed);
  return limits;
}

}  // namespace

static_assert(VyxPixelImage::kLargestMaxPixels == vyx_image::kLargestPixelLimit,
              "the public limit is the decoders' hard limit");

// Zero restores the default, and larger requests are clamped so that none can raise the limit
// beyond the decoders' own.
void VyxPixelImage::SetMaxPixels(unsigned long long pixels) {
  if (pixels == 0) pixels = kDefaultMaxPixels;
  if (pixels > kLargestMaxPixels) pixels = kLargestMaxPixels;
  gMaxPixels.store(pixels, std::memory_order_relaxed);
}

unsigned long long VyxPixelImage::GetMaxPixels() { return gMaxPixels.load(std::memory_order_relaxed); }

unsigned long long VyxPixelImage::ClaimedPixelsOfFile(const VyxString& path) {
  return vyx_image::ClaimedPixelsOfFile(path.ConvertToChar());
}

// Fewer than kSignatureBytes bytes cannot rule an image out, so they count as a possible start.
bool VyxPixelImage::StartsLikeImage(const unsigned char* bytes, size_t size) {
  static_assert(kSignatureBytes >= 8, "a PNG signature is 8 bytes");
  return size < kSignatureBytes || vyx_image::kImageFileStart.accepts(bytes, size);
}

VyxPixelImage* VyxPixelImage::CreateFromFile(const VyxString& path, VyxReadOnlyState state, int reserved) {
  return CreateFromFile(path, state, reserved, nullptr);
}

// The state and reserved arguments are ignored. Passing kImageFileStart gives the reader the same
// start test that StartsLikeImage uses.
VyxPixelImage* VyxPixelImage::CreateFromFile(const VyxString& path, VyxReadOnlyState, int, VyxString* failureReason) {
  std::vector<unsigned char> bytes;
  vyx_image::DecodeFailure failure;
  if (!vyx_image::ReadFileBytes(path.ConvertToChar(), size_t(kMaxFileBytes), bytes, failure,
                                &vyx_image::kImageFileStart)) {
    reportFailure(failureReason, failure);
    return nullptr;
  }
  return CreateFromMemory(bytes.data(), bytes.size(), failureReason);
}

VyxPixelImage* VyxPixelImage::CreateFromMemory(const unsigned char* bytes, size_t size, VyxString* failureReason) {
  vyx_image::DecodedPixels decoded;
  vyx_image::DecodeFailure failure;
  if (!vyx_image::DecodeImage(bytes, size, currentLimits(), decoded, failure)) {
    reportFailure(failureReason, failure);
    return nullptr;
  }
  VyxPixelImage* image = new (std::nothrow)
      VyxPixelImage(decoded.width, decoded.height, formatWithBytesPerPixel(decoded.bytesPerPixel), decoded.pixels);
  // Nothing owns the decoded buffer until the constructor has taken it, so a failed allocation
  // must free it here or it leaks.
  if (!image) {
    std::free(decoded.pixels);
    vyx_image::SetFailure(failure, "out of memory");
    reportFailure(failureReason, failure);
  }
  return image;
}

// Pixels are allocated on first use: the section saver builds an image and
// hands it its own bytes straight away, so zeroing a buffer here would be waste.
VyxPixelImage::VyxPixelImage(int width, int height, VyxPixelImageFormat format)
    : _width(width > 0 ? width : 0), _height(height > 0 ? height : 0), _format(format) {}

// Takes over ownedBytes, which must hold width x height pixels of the format; unlike the
// three-argument constructor, it does not clamp the size.
VyxPixelImage::VyxPixelImage(int width, int height, VyxPixelImageFormat format, unsigned char* ownedBytes)
    : _width(width), _height(height), _format(format), _pixels(ownedBytes), _ownsPixels(true) {}

VyxPixelImage::~VyxPixelImage() {
  if (_ownsPixels) vyx_image::ReleasePixelBuffer(_pixels, pixelBytes());
}

// The object deletes itself, so it must have been created with new and must not be used
// afterwards.
int VyxPixelImage::Release() {
  delete this;
  return 0;
}

// Each factor is widened before multiplying because the product can exceed int: 30000 x 30000 RGBA
// pixels take 3,600,000,000 bytes.
size_t VyxPixelImage::pixelBytes() const { return size_t(_width) * size_t(_height) * size_t(bytesPerPixelOf(_format)); }

int VyxPixelImage::GetBitsPerPixel() const { return bytesPerPixelOf(_format) * kBitsPerByte; }

void VyxPixelImage::GetSize(int& width, int& height) const {
  width = _width;
  height = _height;
}

// Allocates only while there is no buffer, and calloc makes the pixels start as zeros. A failed
// allocation returns null and leaves _ownsPixels false, so a later call tries again.
unsigned char* VyxPixelImage::GetPixels() {
  if (!_pixels && _width > 0 && _height > 0 && bytesPerPixelOf(_format) > 0) {
    _pixels =
        static_cast<unsigned char*>(std::calloc(size_t(_width) * size_t(_height), size_t(bytesPerPixelOf(_format))));
    _ownsPixels = _pixels != nullptr;
  }
  return _pixels;
}

// Arguments are checked before anything changes, so a call refused with -1 keeps the old pixels.
// The new bytes are not copied and must stay valid for as long as the image uses them.
int VyxPixelImage::Modify(int width, int height, VyxPixelImageFormat format, unsigned char* bytes,
                          VyxDeallocatePixels) {
  if (width < 0 || height < 0 || bytesPerPixelOf(format) == 0) return -1;
  if (!bytes && width > 0 && height > 0) return -1;
  // Every deallocation mode leaves the new bytes with the caller.
  if (_ownsPixels) vyx_image::ReleasePixelBuffer(_pixels, pixelBytes());
  // The size and format may change only now, since pixelBytes() needed the old values to release
  // the old buffer.
  _width = width;
  _height = height;
  _format = format;
  _pixels = bytes;
  _ownsPixels = false;
  return 0;
}

int VyxPixelImage::WriteToFile(const VyxString& format, const VyxString& path) const {
  if (strcasecmp(format.ConvertToChar(), kPngFormatName) != 0) return VyxWriteUnknownFormat;
  const int channels = bytesPerPixelOf(_format);
  // Also catches a negative constructor size, which was clamped to 0.
  if (_width == 0 || _height == 0 || channels == 0) return VyxWriteNoPixels;
  // Pixels never asked for are zero; the writer encodes them without a buffer.
  int systemError = 0;
  switch (vyx_image::WritePngFile(path.ConvertToChar(), _pixels, _width, _height, channels, systemError)) {
    case vyx_image::PngWriteResult::kOk:
      return VyxWriteOK;
    case vyx_image::PngWriteResult::kCannotOpen:
      return statusOfSystemError(systemError, VyxWriteCannotOpen);
    case vyx_image::PngWriteResult::kWriteFailed:
      return statusOfSystemError(systemError, VyxWriteDeviceError);
    case vyx_image::PngWriteResult::kEncoderFailed:
      break;
  }
  return VyxWriteEncoderFailed;
}

// Takes the int that WriteToFile returns; a value without a case gets the default text. The
// results are string literals, so the caller must not free them.
const char* VyxPixelImage::WriteStatusText(int status) {
  switch (status) {
    case VyxWriteOK:
      return "written";
    case VyxWriteUnknownFormat:
      return "unknown image format (only PNG is written)";
    case VyxWriteCannotOpen:
      return "the file cannot be opened";
    case VyxWriteEncoderFailed:
      return "the PNG encoder failed (out of memory)";
    case VyxWriteNoPixels:
      return "no pixels to write";
    case VyxWriteNoFolder:
      return "the folder does not exist";
    case VyxWritePermissionDenied:
      return "permission denied";
    case VyxWriteReadOnlyFileSystem:
      return "the file system is read-only";
    case VyxWriteNoSpace:
      return "no space left on the device";
    case VyxWriteQuotaExceeded:
      return "disk quota exceeded";
    case VyxWriteIsFolder:
      return "it is a folder";
    case VyxWriteFileTooLarge:
      return "the file size limit was reached";
    case VyxWriteNoReader:
      return "no process is reading it";
    case VyxWriteDeviceError:
      return "input/output error";
    case VyxWriteBadPath:
      return "the path is too long or its symbolic links loop";
    default:
      return "unknown write status";
  }
}
