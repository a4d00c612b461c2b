/*
 * Draws the faces of a section, saves the picture and answers whether its rings are circles.
 * Control runs from renderFile through renderText to renderFaces, each adding one step (reading,
 * parsing, drawing) and returning at the first failure. The renderer's raster is reused between
 * calls, whereas saveSection draws on a profile of its own and gives no circle answers.
 */
#include "SectionRenderer.h"

#include "SectionDrawing.h"
#include "VyxPolyPolygon2D.h"

namespace plm_toolkit {

PictureWrite saveSection(const std::vector<SectionFace>& faces, const std::string& output, bool yDown, bool rgb) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  drawFaces(faces, yDown, profile, polygon);
  return savePicture(profile, output, rgb);
}

Outcome<SectionRendering> SectionRenderer::renderFile(const std::string& path, const std::string& output) {
  const Outcome<std::string> text = readSectionFileText(path, _options.limits);
  if (!text) return Outcome<SectionRendering>::failure(path + ": " + text.error());
  return renderText(text.value(), path, output);
}

Outcome<SectionRendering> SectionRenderer::renderText(const std::string& text, const std::string& where,
                                                      const std::string& output) {
  const Outcome<std::vector<SectionFace>> faces = readSectionWithin(text, where, _options.limits);
  // Passed on without a prefix, since readSectionWithin was already given `where`; renderFile and
  // renderFaces put the name in front themselves.
  if (!faces) return Outcome<SectionRendering>::failure(faces.error());
  return renderFaces(faces.value(), where, output);
}

Outcome<SectionRendering> SectionRenderer::renderFaces(const std::vector<SectionFace>& faces, const std::string& where,
                                                       const std::string& output) {
  _profile = _pristine;
  VyxPolyPolygon2D polygon;
  drawFaces(faces, _options.yDown, _profile, polygon);
  const PictureWrite written = savePicture(_profile, output, _options.rgb);
  if (!written.ok()) return Outcome<SectionRendering>::failure(where + ": " + written.error(output));
  SectionRendering rendering;
  // Circles are judged from the faces, not the raster, so yDown and rgb have no bearing on them.
  rendering.outline = outlineCircle(faces, _options.circles);
  if (_options.everyRing) rendering.rings = ringCircles(faces, _options.circles);
  return rendering;
}

}  // namespace plm_toolkit
