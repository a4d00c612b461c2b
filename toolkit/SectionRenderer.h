// A section from its file, its text or its faces to its picture and its
// circles: read within the vertex limit, drawn, filled, turned north up,
// saved as PNG, and the outline (or every ring) told a circle or not. What
// `plmimage section` does with each input, and Python's save_section with
// its faces.
//
//   SectionRenderOptions options;
//   options.circles = rule;            // SectionCircles.h
//   SectionRenderer renderer(options);
//   Outcome<SectionRendering> done = renderer.renderFile("beam.wkt", "beam.png");
//   if (!done) report(done.error());  // "beam.wkt: cannot write 'beam.png': ..."
//
// A renderer keeps its raster from one section to the next; one a thread.
#ifndef PLM_TOOLKIT_SECTION_RENDERER_H
#define PLM_TOOLKIT_SECTION_RENDERER_H

#include <string>
#include <utility>
#include <vector>

#include "Outcome.h"
#include "PLMImageProfile.h"
#include "PolygonReader.h"
#include "SectionCircles.h"
#include "SectionInput.h"
#include "SectionOutput.h"

namespace plm_toolkit {

struct SectionRenderOptions {
  bool yDown = false;  // the raster as the library draws it: smallest y in row 0
  bool rgb = false;    // three bytes a pixel, no alpha
  CircleRuleChoice circles;
  bool everyRing = false;  // answer for every ring, holes too
  SectionLimits limits;
};

struct SectionRendering {
  CircleAnswer outline;
  std::vector<RingCircle> rings;  // with everyRing
};

// The faces drawn as a section and saved at `output`.
PictureWrite saveSection(const std::vector<SectionFace>& faces, const std::string& output, bool yDown, bool rgb);

class SectionRenderer {
 public:
  explicit SectionRenderer(SectionRenderOptions options) : _options(std::move(options)) {}

  const SectionRenderOptions& options() const { return _options; }

  // Failures begin with the input's name: "PATH: why", "PATH:LINE:COLUMN: why".
  Outcome<SectionRendering> renderFile(const std::string& path, const std::string& output);
  // A text read from elsewhere, `where` naming it.
  Outcome<SectionRendering> renderText(const std::string& text, const std::string& where, const std::string& output);
  Outcome<SectionRendering> renderFaces(const std::vector<SectionFace>& faces, const std::string& where,
                                        const std::string& output);

 private:
  SectionRenderOptions _options;
  // Each section starts from a fresh raster and box: the profile is reset
  // from a pristine copy, which reuses the raster's memory.
  PLMImageProfile _pristine;
  PLMImageProfile _profile;
};

}  // namespace plm_toolkit

#endif
