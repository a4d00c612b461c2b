// The plain reading of what the toolkit computes, for the tests to hold it
// against: background by breadth-first search, colours by the per-pixel loop.
#ifndef PLM_TOOLKIT_TEST_REFERENCE_H
#define PLM_TOOLKIT_TEST_REFERENCE_H

#include <cstdlib>
#include <deque>
#include <map>
#include <string>
#include <vector>

#include "BackgroundPrepass.h"
#include "BorderRegion.h"
#include "PLMImageIndexing.h"
#include "Picture.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace plm_toolkit_test {

using plm_test::Picture;

// Recomputes background and colour counts one pixel at a time, slowly but plainly.
// referenceBackground gives a flag for each pixel, and referenceCounts takes those flags and tests
// the remaining pixels against the colour table, so both must be given the same picture. Pixels
// are numbered row by row, y * width + x, and pixelAt turns that number into a byte position. The
// alpha limit and the dominant border colour come from the toolkit itself, so a comparison covers
// what is done with them and not how they are chosen.
inline const unsigned char* pixelAt(const Picture& picture, size_t index) {
  return &picture.bytes[index * static_cast<size_t>(picture.bytesPerPixel)];
}

// The size is tested first because a 3-byte pixel has no alpha: byte 3 would belong to the next
// pixel. An alpha of 127 is transparent, 128 is not.
inline bool transparent(const Picture& picture, size_t index) {
  return picture.bytesPerPixel == 4 && pixelAt(picture, index)[3] < plm_toolkit::kOpaqueAlpha;
}

// One flag per pixel: background or not.
inline std::vector<bool> referenceBackground(const Picture& picture, const plm_toolkit::BackgroundOptions& options) {
  const size_t count = static_cast<size_t>(picture.width) * picture.height;
  std::vector<bool> background(count, false);
  if (count == 0 || options.mode == plm_toolkit::BackgroundMode::kNone) return background;
  // A cut-out's background is its transparent ground.
  bool cutOut = false;
  // A single transparent pixel anywhere makes the whole picture a cut-out.
  for (size_t i = 0; i < count; ++i) cutOut = cutOut || transparent(picture, i);
  if (cutOut) {
    for (size_t i = 0; i < count; ++i) background[i] = transparent(picture, i);
    return background;
  }
  const unsigned char* first = pixelAt(picture, 0);
  if (options.mode == plm_toolkit::BackgroundMode::kFirst) {
    for (size_t i = 0; i < count; ++i) {
      const unsigned char* p = pixelAt(picture, i);
      background[i] = transparent(picture, i) || (p[0] == first[0] && p[1] == first[1] && p[2] == first[2]);
    }
    return background;
  }
  plm_toolkit::Rgb8 dominant;
  const bool hasDominant = plm_toolkit::dominantBorderColour(picture.bytes.data(), picture.width, picture.height,
                                                             picture.bytesPerPixel, dominant);
  // Each channel is compared by itself. With a dominant value of 250 and a tolerance of 24, 226
  // still joins and 225 does not.
  auto joins = [&](size_t i) {
    if (transparent(picture, i)) return true;
    const unsigned char* p = pixelAt(picture, i);
    return hasDominant && std::abs(p[0] - dominant.r) <= options.tolerance &&
           std::abs(p[1] - dominant.g) <= options.tolerance && std::abs(p[2] - dominant.b) <= options.tolerance;
  };
  std::deque<size_t> queue;
  const int w = picture.width, h = picture.height;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const size_t i = static_cast<size_t>(y) * w + x;
      if ((x == 0 || y == 0 || x == w - 1 || y == h - 1) && joins(i) && !background[i]) {
        // Marked when queued and not when taken out, so no pixel enters the queue twice.
        background[i] = true;
        queue.push_back(i);
      }
    }
  }
  while (!queue.empty()) {
    const size_t i = queue.front();
    queue.pop_front();
    const int x = static_cast<int>(i % w), y = static_cast<int>(i / w);
    const int dx[] = {1, -1, 0, 0}, dy[] = {0, 0, 1, -1};
    for (int k = 0; k < 4; ++k) {
      const int nx = x + dx[k], ny = y + dy[k];
      // Must come before the index is formed: x = -1 would otherwise give the last pixel of the
      // row above.
      if (nx < 0 || ny < 0 || nx >= w || ny >= h) continue;
      const size_t n = static_cast<size_t>(ny) * w + nx;
      if (!background[n] && joins(n)) {
        background[n] = true;
        queue.push_back(n);
      }
    }
  }
  for (size_t i = 0; i < count; ++i)
    if (transparent(picture, i)) background[i] = true;
  return background;
}

// Per colour name, the pixels that the predefined boxes of that name hold
// (a pixel counts once for every box holding it).
inline std::map<std::string, int> referenceCounts(const Picture& picture, const std::vector<bool>& background) {
  PLMImageIndexing fresh;
  int records = 0;
  const PLMReferenceColor* table = fresh.getColorArray(records);
  std::map<std::string, int> counts;
  for (size_t i = 0; i < background.size(); ++i) {
    if (background[i]) continue;
    const unsigned char* p = pixelAt(picture, i);
    float h, s, v;
    VyxConvertFloatRGBToFloatHSV(p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, &h, &s, &v);
    // The loop goes on after a match, so the counts can add up to more than the pixels. A name
    // without any match is absent from the map, not zero.
    for (int r = 0; r < records; ++r)
      if (table[r].checkColorHSVDistance(h, s, v)) ++counts[table[r].Name.ConvertToChar()];
  }
  return counts;
}

}  // namespace plm_toolkit_test

#endif
