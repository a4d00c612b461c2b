// What counts as an image's background before its colours are counted.
//
// The library takes the first pixel's colour as the background. Product
// photos need more: a JPEG's white studio ground is never exactly one colour,
// and cut-outs hide arbitrary colours behind transparent pixels. The
// pre-pass decides which pixels are background and then hands the library an
// image whose background it recognises by its own rule:
//
//   every background pixel is painted with the first pixel's colour, so the
//   library skips it; the pixels the library would skip although they are
//   not background (those of exactly the first pixel's colour, pixel 0
//   itself included) are reported back as `firstColourPixels`, to be counted
//   beside the library's run (see ColourAnalyser).
//
//   BackgroundOptions options{BackgroundMode::kBorder, kDefaultBorderTolerance};
//   const PrepassResult pre = applyBackgroundPrepass(pixels, width, height, 4, options);
#ifndef PLM_TOOLKIT_BACKGROUND_PREPASS_H
#define PLM_TOOLKIT_BACKGROUND_PREPASS_H

#include <cstdint>
#include <string>

namespace plm_toolkit {

enum class BackgroundMode {
  kFirst,   // the library's rule: the first pixel's colour, exactly (a cut-out: its transparent ground)
  kBorder,  // the region joined to the image border whose colour is near the border's dominant colour (a cut-out:
            // its transparent ground)
  kNone,    // no background: every pixel is counted
};

// "first", "border", "none".
const char* backgroundModeName(BackgroundMode mode);
// False for any other text.
[[nodiscard]] bool parseBackgroundMode(const std::string& text, BackgroundMode& mode);

// Largest difference, in any one of red, green and blue (0 to 255), between a
// pixel and the border's dominant colour for the pixel to join the border
// region. 24 takes in the noise of a JPEG at quality 75 and above on a flat
// white or grey ground, the ringing around a product's outline included,
// while a product colour lies further away than that from white or mid grey
// unless it is itself nearly white or grey (measured in toolkit/README.md).
constexpr int kDefaultBorderTolerance = 24;
constexpr int kMaxBorderTolerance = 255;

// Pixels with an alpha byte below this are background in every mode but none.
// In an image that has any, they are the whole background of first and
// border: a cut-out's product is never background, even where it touches the
// frame or has the first pixel's colour.
constexpr unsigned kOpaqueAlpha = 128;

struct BackgroundOptions {
  BackgroundMode mode = BackgroundMode::kFirst;
  int tolerance = kDefaultBorderTolerance;  // border mode only
};

struct PrepassResult {
  // Pixels that are not background but have exactly the first pixel's colour;
  // the library skips them, so they are counted apart.
  int64_t firstColourPixels = 0;
};

// Paints the background of `pixels` (width x height, `bytesPerPixel` 3 or 4,
// rows back to back, red first) in place. Works in time linear in the pixels
// and, in border mode, with memory of a few words per run of candidate
// pixels; nothing recurses. Pixels of other sizes are left alone.
PrepassResult applyBackgroundPrepass(unsigned char* pixels, int width, int height, int bytesPerPixel,
                                     const BackgroundOptions& options);

}  // namespace plm_toolkit

#endif
