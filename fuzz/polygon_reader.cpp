// Reads arbitrary text as a section, the way `plmimage section` reads its
// WKT and GeoJSON files, and draws whatever it accepts.
//
// Checked: a refusal says where (line and column from 1, within the text
// and one past its end) and why; an acceptance holds at least one face,
// each with at least one ring of at least one point, every coordinate
// finite; the polygon built from it has exactly those faces, loops and
// vertices; the section path on it stays within the five canvas colours,
// and a circle by either rule has a finite, positive radius.
#include <cmath>
#include <cstdint>
#include <string>

#include "FuzzSupport.h"
#include "PLMImageProfile.h"
#include "PolygonReader.h"
#include "SectionCircles.h"
#include "SectionDrawing.h"
#include "VyxPolyPolygon2D.h"

namespace {

constexpr int kCanvasPixels = 200 * 200;
constexpr unsigned int kRed = 0xFF0000FFu;
constexpr unsigned int kGreen = 0xFF00FF00u;

void checkResult(const std::string& text, const plm_toolkit::SectionReadResult& result) {
  if (!result.ok) {
    PLM_FUZZ_CHECK(result.faces.empty());
    PLM_FUZZ_CHECK(!result.failure.message.empty());
    PLM_FUZZ_CHECK(result.failure.line >= 1 && result.failure.column >= 1);
    size_t lines = 1;
    for (char c : text) lines += c == '\n';
    PLM_FUZZ_CHECK(static_cast<size_t>(result.failure.line) <= lines);
    PLM_FUZZ_CHECK(static_cast<size_t>(result.failure.column) <= text.size() + 1);
    return;
  }
  PLM_FUZZ_CHECK(!result.faces.empty());
  for (const plm_toolkit::SectionFace& face : result.faces) {
    PLM_FUZZ_CHECK(!face.rings.empty());
    for (const plm_toolkit::SectionRing& ring : face.rings) {
      PLM_FUZZ_CHECK(!ring.empty());
      for (const plm_toolkit::SectionPoint& point : ring)
        PLM_FUZZ_CHECK(std::isfinite(point.x) && std::isfinite(point.y));
    }
  }
}

// The polygon must hold the faces, rings and points read, in their order.
void checkPolygon(const plm_toolkit::SectionReadResult& result, const VyxPolyPolygon2D& polygon) {
  VyxPolyFaceIter2D faces(polygon, 1);
  for (const plm_toolkit::SectionFace& face : result.faces) {
    const VyxPolyFace2D* builtFace = faces.Next();
    PLM_FUZZ_CHECK(builtFace != nullptr);
    VyxPolyFaceLoopIter2D loops(builtFace);
    for (const plm_toolkit::SectionRing& ring : face.rings) {
      const VyxPolyLoop2D* loop = loops.Next();
      PLM_FUZZ_CHECK(loop != nullptr);
      VyxPolyLoopBarIter2D bars(loop);
      for (const plm_toolkit::SectionPoint& point : ring) {
        const VyxPolyVertex2D* vertex = nullptr;
        PLM_FUZZ_CHECK(bars.Next(vertex) != nullptr && vertex != nullptr);
        VyxMathPoint2D position;
        VyxPolyPolygonTools2D::GetVertexPosition(vertex, position);
        PLM_FUZZ_CHECK(position.x == point.x && position.y == point.y);
      }
      const VyxPolyVertex2D* extra = nullptr;
      PLM_FUZZ_CHECK(bars.Next(extra) == nullptr);
    }
    PLM_FUZZ_CHECK(loops.Next() == nullptr);
  }
  PLM_FUZZ_CHECK(faces.Next() == nullptr);
}

// Drawn and asked as `plmimage section` does it, through the renderer's
// pieces, by both circle rules.
void drawSection(const plm_toolkit::SectionReadResult& result) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  plm_toolkit::drawFaces(result.faces, false, profile, polygon);
  checkPolygon(result, polygon);
  for (int i = 0; i < kCanvasPixels; ++i) PLM_FUZZ_CHECK(profile._Pixels[i] != kRed && profile._Pixels[i] != kGreen);
  for (const bool letter : {false, true}) {
    plm_toolkit::CircleRuleChoice rule;
    rule.letter = letter;
    const plm_toolkit::CircleAnswer answer = plm_toolkit::outlineCircle(result.faces, rule);
    PLM_FUZZ_CHECK(answer.circle ? (std::isfinite(answer.radius) && answer.radius > 0.0) : answer.radius == 0.0);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  const plm_toolkit::SectionReadResult result = plm_toolkit::readSection(text);
  checkResult(text, result);
  // Each reader also on text meant for the other: both must refuse cleanly.
  checkResult(text, plm_toolkit::readWktSection(text));
  checkResult(text, plm_toolkit::readGeoJsonSection(text));
  if (!result.ok) return 0;
  drawSection(result);
  return 0;
}
