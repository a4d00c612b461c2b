// Reading a section within a vertex limit, which bounds the memory a
// section takes: its file is read up to the byte limit that goes with it
// (PolygonReader.h), a GeoJSON text of more values than it allows is
// refused before it is parsed, and so are faces of more vertices.
//
//   SectionLimits limits;
//   limits.maxVertices = options.maxVertices;
//   limits.setting = "--max-vertices";   // named in the refusals
//   Outcome<std::string> text = readSectionFileText(path, limits);
//   if (!text) return fail(path + ": " + text.error());
//   Outcome<std::vector<SectionFace>> faces = readSectionWithin(text.value(), path, limits);
//   if (!faces) return fail(faces.error());   // "PATH:LINE:COLUMN: why", "PATH: why"
#ifndef PLM_TOOLKIT_SECTION_INPUT_H
#define PLM_TOOLKIT_SECTION_INPUT_H

#include <string>
#include <vector>

#include "Outcome.h"
#include "PolygonReader.h"

namespace plm_toolkit {

struct SectionLimits {
  unsigned long long maxVertices = kDefaultMaxSectionVertices;
  // What moves the limit for the caller's user ("--max-vertices"): the
  // refusals name it. Empty: they name nothing.
  std::string setting;

  unsigned long long maxTextBytes() const { return sectionTextBytesFor(maxVertices); }
};

// `reason` with the setting that moves the limit, when the limit is what
// refused: for the reasons of readers of other streams (standard input)
// that apply maxTextBytes themselves.
std::string withLimitSetting(const std::string& reason, const SectionLimits& limits);

// The reason a text of `size` bytes is refused, or none.
Status checkSectionTextSize(unsigned long long size, const SectionLimits& limits);

// The text of a section file within maxTextBytes. The failure is the whole
// reason: "cannot open: ...", "is a device, not a file", "file too large:
// ...".
Outcome<std::string> readSectionFileText(const std::string& path, const SectionLimits& limits);

// The faces of a WKT or GeoJSON text, `where` naming it in the failures:
// "WHERE:LINE:COLUMN: why" for text that is no section, "WHERE: why" for one
// past the limit.
Outcome<std::vector<SectionFace>> readSectionWithin(const std::string& text, const std::string& where,
                                                    const SectionLimits& limits);

}  // namespace plm_toolkit

#endif
