#include "SectionDrawing.h"

#include <algorithm>

#include "PLMImageProfile.h"
#include "PolygonReader.h"

namespace plm_toolkit {

namespace {

constexpr int kRgbaChannels = 4;

// The raster's row 0 holds the smallest y: WKT and GeoJSON mean y to grow
// upwards (north up), and show the right way up with the rows reversed.
void flipRows(PLMImageProfile& profile) {
  for (int top = 0, bottom = profile._Height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(profile._Pixels + top * profile._Width, profile._Pixels + (top + 1) * profile._Width,
                     profile._Pixels + bottom * profile._Width);
}

}  // namespace

Status drawSection(const std::string& text, bool yDown, PLMImageProfile& profile, VyxPolyPolygon2D& polygon) {
  const SectionReadResult read = readSection(text);
  if (!read.ok)
    return Status::failure(std::to_string(read.failure.line) + ":" + std::to_string(read.failure.column) + ": " +
                           read.failure.message);
  drawFaces(read.faces, yDown, profile, polygon);
  return Status::success();
}

void drawFaces(const std::vector<SectionFace>& faces, bool yDown, PLMImageProfile& profile, VyxPolyPolygon2D& polygon) {
  buildPolygon(faces, polygon);
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
  if (!yDown) flipRows(profile);
}

void copyRgbaPixels(const PLMImageProfile& profile, std::uint8_t* bytes) {
  // Colour words are 0xAABBGGRR: red in the low byte, whatever the byte order.
  const int words = profile._Width * profile._Height;
  for (int i = 0; i < words; ++i) {
    const unsigned int word = profile._Pixels[i];
    for (int channel = 0; channel < kRgbaChannels; ++channel)
      bytes[i * kRgbaChannels + channel] = static_cast<std::uint8_t>(word >> (8 * channel));
  }
}

}  // namespace plm_toolkit
