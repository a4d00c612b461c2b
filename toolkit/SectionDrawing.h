// A section drawn into the library's 200 x 200 raster: framed, outlined,
// filled, and turned north up (WKT and GeoJSON mean y to grow upwards)
// unless the raster is wanted as the library draws it. The command, the
// server's uploaded sections and the Python module all draw this way.
//
//   PLMImageProfile profile;
//   VyxPolyPolygon2D polygon;
//   drawFaces(faces, /*yDown=*/false, profile, polygon);
//   copyRgbaPixels(profile, bytes);  // or save it (SectionOutput.h)
#ifndef PLM_TOOLKIT_SECTION_DRAWING_H
#define PLM_TOOLKIT_SECTION_DRAWING_H

#include <cstdint>
#include <string>
#include <vector>

#include "Outcome.h"
#include "PolygonReader.h"

class PLMImageProfile;
class VyxPolyPolygon2D;

namespace plm_toolkit {

// Reads a WKT or GeoJSON section and draws it into a fresh `profile`, as
// drawFaces does; the polygon stays in `polygon`. A text that is no section
// gives "LINE:COLUMN: message".
Status drawSection(const std::string& text, bool yDown, PLMImageProfile& profile, VyxPolyPolygon2D& polygon);

// The faces of a section already read, drawn into a fresh `profile`; the
// polygon they make stays in `polygon`.
void drawFaces(const std::vector<SectionFace>& faces, bool yDown, PLMImageProfile& profile, VyxPolyPolygon2D& polygon);

// The raster as RGBA bytes, four a pixel, row 0 first: `bytes` holds
// _Width * _Height * 4.
void copyRgbaPixels(const PLMImageProfile& profile, std::uint8_t* bytes);

}  // namespace plm_toolkit

#endif
