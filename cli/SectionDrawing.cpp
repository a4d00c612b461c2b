#include "SectionDrawing.h"

#include <algorithm>

#include "PLMImageProfile.h"
#include "PolygonReader.h"

namespace plm_cli {

namespace {

using plm_toolkit::buildPolygon;
using plm_toolkit::readSection;
using plm_toolkit::SectionFace;
using plm_toolkit::SectionReadResult;

// The raster's row 0 holds the smallest y: WKT and GeoJSON mean y to grow
// upwards (north up), and show the right way up with the rows reversed.
void flipRows(PLMImageProfile& profile) {
  for (int top = 0, bottom = profile._Height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(profile._Pixels + top * profile._Width, profile._Pixels + (top + 1) * profile._Width,
                     profile._Pixels + bottom * profile._Width);
}

}  // namespace

bool drawSection(const std::string& text, bool yDown, PLMImageProfile& profile, VyxPolyPolygon2D& polygon,
                 std::string& where) {
  const SectionReadResult read = readSection(text);
  if (!read.ok) {
    where = std::to_string(read.failure.line) + ":" + std::to_string(read.failure.column) + ": " + read.failure.message;
    return false;
  }
  drawFaces(read.faces, yDown, profile, polygon);
  return true;
}

void drawFaces(const std::vector<SectionFace>& faces, bool yDown, PLMImageProfile& profile, VyxPolyPolygon2D& polygon) {
  buildPolygon(faces, polygon);
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
  if (!yDown) flipRows(profile);
}

}  // namespace plm_cli
