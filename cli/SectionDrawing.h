// A section text drawn as `plmimage section` draws it, for the command and
// for the server's uploaded sections.
#ifndef PLM_CLI_SECTION_DRAWING_H
#define PLM_CLI_SECTION_DRAWING_H

#include <string>
#include <vector>

#include "PolygonReader.h"

class PLMImageProfile;
class VyxPolyPolygon2D;

namespace plm_cli {

// Reads a WKT or GeoJSON section and draws it into a fresh `profile`:
// framed, outlined, filled, north up unless `yDown`; the polygon stays in
// `polygon`. False when the text is no section, with "LINE:COLUMN: message"
// in `where`.
bool drawSection(const std::string& text, bool yDown, PLMImageProfile& profile, VyxPolyPolygon2D& polygon,
                 std::string& where);

// The faces of a section already read, drawn the same way.
void drawFaces(const std::vector<plm_toolkit::SectionFace>& faces, bool yDown, PLMImageProfile& profile,
               VyxPolyPolygon2D& polygon);

}  // namespace plm_cli

#endif
