// Internal constants of the section raster: its size, its colour words and the
// empty framing box. Shared by the files of the profile; not installed.
#ifndef PLM_PROFILE_CANVAS_H
#define PLM_PROFILE_CANVAS_H

namespace plm_profile {

// The raster is always allocated with this many words per side, whatever the
// public size members are changed to afterwards.
constexpr int kCanvasSize = 200;
constexpr int kCanvasWords = kCanvasSize * kCanvasSize;

// Whether a raster of this size fits in the words every profile raster is
// allocated with. Hosts may write any size into the public members; the
// profile draws, fills and saves only sizes that fit, so that it never
// reaches past its raster.
constexpr bool canvasHolds(int width, int height) {
  return width > 0 && height > 0 && static_cast<long long>(width) * height <= kCanvasWords;
}

// Colour words are 0xAABBGGRR: red in the low byte, so that on a little-endian
// machine a word lies in memory as the bytes red, green, blue, alpha.
constexpr unsigned int kGrey = 0xFFCCCCCCu;   // unpainted background
constexpr unsigned int kRed = 0xFF0000FFu;    // first loop of a face
constexpr unsigned int kGreen = 0xFF00FF00u;  // every later loop of a face
constexpr unsigned int kBlack = 0xFF000000u;  // material after filling
constexpr unsigned int kWhite = 0xFFFFFFFFu;  // outside and holes after filling

// The framing box starts inverted: each minimum above its maximum.
constexpr double kEmptyBoxMinimum = 1000000.0;
constexpr double kEmptyBoxMaximum = -1000000.0;

}  // namespace plm_profile

#endif
