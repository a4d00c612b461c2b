// Writing the raster as a PNG file through the host's pixel image.
#include "PLMImageProfile.h"

#include <cstddef>
#include <cstring>
#include <memory>

#include "ProfileCanvas.h"
#include "VyxPixelImage.h"
#include "VyxString.h"

// Mode 1 hands the colour words over as bytes and relies on their
// little-endian layout (red first, alpha last).
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ != __ORDER_LITTLE_ENDIAN__
#error "the profile raster is written as little-endian colour words"
#endif

namespace {

// What save returns for a raster without pixels.
constexpr int kSaveEmptyCanvas = 1000;
constexpr int kRgbBytes = 3;

}  // namespace

// The colour words as red, green, blue byte triples, alpha dropped. Each
// word is stored whole, in its little-endian byte order; its alpha byte is
// overwritten by the next pixel's red, so one store writes each pixel, and
// only the last pixel needs its three bytes one by one.
static std::unique_ptr<unsigned char[]> rgbCopy(const unsigned int* pixels, size_t count) {
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[kRgbBytes * count]);
  if (count == 0) return bytes;
  unsigned char* out = bytes.get();
  for (size_t i = 0; i + 1 < count; ++i, out += kRgbBytes) std::memcpy(out, pixels + i, sizeof(unsigned int));
  std::memcpy(out, pixels + count - 1, kRgbBytes);
  return bytes;
}

static int writePng(const VyxPixelImage& image, const VyxUnicodeString& path) {
  const VyxString narrowPath(path.ConvertToChar());
  const VyxString format("PNG");
  return image.WriteToFile(format, narrowPath);
}

int PLMImageProfile::save(const VyxUnicodeString& path, int mode) const {
  // A size the raster cannot hold (zero, negative, or more words than it
  // has) writes nothing, as an empty raster does.
  if (!_Pixels || !plm_profile::canvasHolds(_Width, _Height)) return kSaveEmptyCanvas;
  // PLM_SAVE_RGBA keeps all four bytes of each colour word; every other mode
  // drops alpha.
  if (mode == PLM_SAVE_RGBA) {
    // The words go to the image as they lie in memory: red, green, blue,
    // alpha on a little-endian machine. The image only borrows them.
    VyxPixelImage image(_Width, _Height, VyxPixelImageFormatRGBA);
    image.Modify(_Width, _Height, VyxPixelImageFormatRGBA, reinterpret_cast<unsigned char*>(_Pixels),
                 VyxDeallocatePixelsNever);
    return writePng(image, path);
  }
  const size_t count = static_cast<size_t>(_Width) * static_cast<size_t>(_Height);
  std::unique_ptr<unsigned char[]> rgb = rgbCopy(_Pixels, count);
  VyxPixelImage image(_Width, _Height, VyxPixelImageFormatRGB);
  image.Modify(_Width, _Height, VyxPixelImageFormatRGB, rgb.get(), VyxDeallocatePixelsNever);
  return writePng(image, path);
}
