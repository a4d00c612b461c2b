#include "BackgroundPrepass.h"

#include <vector>

#include "BorderRegion.h"

namespace plm_toolkit {

namespace {

constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;

// Transparent pixels not yet painted become the first pixel's colour.
// Returns how many were painted.
int64_t paintTransparent(unsigned char* pixels, size_t count, Rgb8 paint, const std::vector<uint8_t>* region) {
  int64_t painted = 0;
  for (size_t i = 0; i < count; ++i) {
    unsigned char* p = pixels + i * kRgbaBytes;
    if (p[3] >= kOpaqueAlpha || (region && (*region)[i] == kRegionPixel)) continue;
    p[0] = paint.r;
    p[1] = paint.g;
    p[2] = paint.b;
    ++painted;
  }
  return painted;
}

template <int kBytes>
int64_t countColour(const unsigned char* pixels, size_t count, Rgb8 colour) {
  int64_t matches = 0;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = pixels + i * kBytes;
    matches += (p[0] == colour.r) & (p[1] == colour.g) & (p[2] == colour.b);
  }
  return matches;
}

int64_t countFirstColour(const unsigned char* pixels, size_t count, int bytesPerPixel, Rgb8 colour) {
  return bytesPerPixel == kRgbaBytes ? countColour<kRgbaBytes>(pixels, count, colour)
                                     : countColour<kRgbBytes>(pixels, count, colour);
}

}  // namespace

const char* backgroundModeName(BackgroundMode mode) {
  switch (mode) {
    case BackgroundMode::kBorder:
      return "border";
    case BackgroundMode::kNone:
      return "none";
    case BackgroundMode::kFirst:
      break;
  }
  return "first";
}

bool parseBackgroundMode(const std::string& text, BackgroundMode& mode) {
  for (const BackgroundMode candidate : {BackgroundMode::kFirst, BackgroundMode::kBorder, BackgroundMode::kNone}) {
    if (text == backgroundModeName(candidate)) {
      mode = candidate;
      return true;
    }
  }
  return false;
}

PrepassResult applyBackgroundPrepass(unsigned char* pixels, int width, int height, int bytesPerPixel,
                                     const BackgroundOptions& options) {
  PrepassResult result;
  if (!pixels || width <= 0 || height <= 0) return result;
  if (bytesPerPixel != kRgbBytes && bytesPerPixel != kRgbaBytes) return result;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const Rgb8 first{pixels[0], pixels[1], pixels[2]};

  switch (options.mode) {
    case BackgroundMode::kFirst:
      // Every pixel of the first colour is background already; only the
      // transparent ones need the library's attention drawn to them.
      if (bytesPerPixel == kRgbaBytes) paintTransparent(pixels, count, first, nullptr);
      return result;
    case BackgroundMode::kNone:
      result.firstColourPixels = countFirstColour(pixels, count, bytesPerPixel, first);
      return result;
    case BackgroundMode::kBorder:
      break;
  }
  Rgb8 dominant;
  const bool hasDominant = dominantBorderColour(pixels, width, height, bytesPerPixel, dominant);
  std::vector<uint8_t> region;
  int64_t background =
      paintBorderRegion(pixels, width, height, bytesPerPixel, dominant, hasDominant, options.tolerance, first, region);
  if (bytesPerPixel == kRgbaBytes) background += paintTransparent(pixels, count, first, &region);
  // Every background pixel now has the first colour; the rest of that
  // colour's pixels are the product's own.
  result.firstColourPixels = countFirstColour(pixels, count, bytesPerPixel, first) - background;
  return result;
}

}  // namespace plm_toolkit
