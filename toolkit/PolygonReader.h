// Reading a section polygon from text: WKT POLYGON and MULTIPOLYGON, or
// GeoJSON Polygon, MultiPolygon, GeometryCollection, Feature and
// FeatureCollection, chosen by the text's content (a GeoJSON document starts
// with '{').
//
//   SectionReadResult read = readSection(text);
//   if (!read.ok) report(path + ":" + line + ":" + column + ": " + read.failure.message);
//   VyxPolyPolygon2D polygon;
//   buildPolygon(read.faces, polygon);
//
// Each polygon becomes a face: its first ring the outer loop, later rings
// its holes. Rings are stored without the closing point that repeats the
// first, since loops close by themselves. Only x and y are read; further
// coordinates of a GeoJSON position are ignored, as GeoJSON allows.
// Coordinates must be finite.
#ifndef PLM_TOOLKIT_POLYGON_READER_H
#define PLM_TOOLKIT_POLYGON_READER_H

#include <string>
#include <vector>

class VyxPolyPolygon2D;

namespace plm_toolkit {

// Sections of more vertices than this are refused. Real parts have a few
// thousand; a detailed world map half a million.
constexpr unsigned long long kDefaultMaxSectionVertices = 10000000;
// Section texts are read up to this many bytes a vertex allowed, and no less
// than kMinSectionTextBytes: a GeoJSON position with three coordinates of
// seventeen digits takes some 60.
constexpr unsigned long long kSectionBytesPerVertex = 64;
constexpr unsigned long long kMinSectionTextBytes = 16ull << 20;
// A GeoJSON text is parsed only when it has at most this many values a
// vertex allowed (a position [x, y, z] is four), plus kSectionSpareJsonValues
// for properties: the parsed document takes some 50 bytes a value, and a
// text of small values ("{}," or "0,") would otherwise take thirty times its
// size in memory.
constexpr unsigned long long kJsonValuesPerVertex = 4;
constexpr unsigned long long kSectionSpareJsonValues = 1ull << 20;

// The largest vertex limit that can be set: far past any memory.
constexpr unsigned long long kLargestMaxSectionVertices = 1ull << 40;

// The byte limit that goes with a vertex limit (at most the largest).
constexpr unsigned long long sectionTextBytesFor(unsigned long long maxVertices) {
  const unsigned long long bytes =
      (maxVertices < kLargestMaxSectionVertices ? maxVertices : kLargestMaxSectionVertices) * kSectionBytesPerVertex;
  return bytes > kMinSectionTextBytes ? bytes : kMinSectionTextBytes;
}

struct SectionPoint {
  double x = 0.0;
  double y = 0.0;
};

using SectionRing = std::vector<SectionPoint>;

// One polygon of the section: its outer ring, then its holes.
struct SectionFace {
  std::vector<SectionRing> rings;
};

// Where and why a text is not a section. Lines and columns count from 1,
// columns in bytes.
struct ReadFailure {
  int line = 0;
  int column = 0;
  std::string message;
};

struct SectionReadResult {
  bool ok = false;
  std::vector<SectionFace> faces;  // at least one, each with at least one ring of at least one point
  ReadFailure failure;             // when !ok
};

SectionReadResult readSection(const std::string& text);
// The text of a section file, read within `maxBytes` (by default those of
// the default vertex limit). False, with the whole reason ("cannot open:
// ...", "is a device, not a file", "file too large: ..."), when it cannot be
// read.
[[nodiscard]] bool readSectionFile(const std::string& path, std::string& text, std::string& error,
                                   unsigned long long maxBytes = sectionTextBytesFor(kDefaultMaxSectionVertices));
SectionReadResult readWktSection(const std::string& text);
SectionReadResult readGeoJsonSection(const std::string& text);

void buildPolygon(const std::vector<SectionFace>& faces, VyxPolyPolygon2D& polygon);

// Internal to the readers: the line and column of a byte offset, the end of
// the text included.
ReadFailure failureAt(const std::string& text, size_t offset, const std::string& message);
// Removes a last point that repeats the first.
void dropClosingPoint(SectionRing& ring);

}  // namespace plm_toolkit

#endif
