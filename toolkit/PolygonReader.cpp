// Choosing the reader by content, and what both readers share.
#include "PolygonReader.h"

#include <vector>

#include "VyxFileBytes.h"
#include "VyxPolyPolygon2D.h"
#include "VyxString.h"

namespace plm_toolkit {

namespace {

constexpr const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
// Less the terminating zero that sizeof counts, which leaves three bytes.
constexpr size_t kUtf8ByteOrderMarkSize = sizeof kUtf8ByteOrderMark - 1;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

ReadFailure failureAt(const std::string& text, size_t offset, const std::string& message) {
  ReadFailure failure;
  failure.message = message;
  failure.line = 1;
  size_t lineStart = 0;
  for (size_t i = 0; i < offset && i < text.size(); ++i) {
    if (text[i] != '\n') continue;
    ++failure.line;
    lineStart = i + 1;
  }
  failure.column = static_cast<int>(offset - lineStart) + 1;
  return failure;
}

// The comparison is exact, so a last point that is merely close to the first stays. A ring of one
// point is left alone, and two equal points shrink to one, so a ring with points never becomes
// empty.
void dropClosingPoint(SectionRing& ring) {
  if (ring.size() < 2) return;
  const SectionPoint& first = ring.front();
  const SectionPoint& last = ring.back();
  if (first.x == last.x && first.y == last.y) ring.pop_back();
}

SectionReadResult readSection(const std::string& text) {
  // A text shorter than the mark simply compares unequal, so it needs no length check first.
  size_t start = text.compare(0, kUtf8ByteOrderMarkSize, kUtf8ByteOrderMark) == 0 ? kUtf8ByteOrderMarkSize : 0;
  while (start < text.size() && isSpace(text[start])) ++start;
  // Also reached by a text of nothing but a byte order mark and white space.
  if (start == text.size()) {
    SectionReadResult result;
    result.failure = failureAt(text, start, "no section: the file is empty");
    return result;
  }
  // The readers get the whole text, not the part from start, so they meet the mark and the leading
  // space again.
  if (text[start] == '{') return readGeoJsonSection(text);
  if (isLetter(text[start])) return readWktSection(text);
  SectionReadResult result;
  result.failure = failureAt(text, start, "not a section: expected WKT (POLYGON, MULTIPOLYGON) or a GeoJSON object");
  return result;
}

// Adds to whatever the polygon already holds and clears nothing. Ring order is kept, since the
// first ring of a face is its outline.
void buildPolygon(const std::vector<SectionFace>& faces, VyxPolyPolygon2D& polygon) {
  for (const SectionFace& face : faces) {
    VyxPolyFace2D* polyFace = polygon.AddFace();
    for (const SectionRing& ring : face.rings) {
      VyxPolyLoop2D* loop = polygon.AddLoop(polyFace);
      for (const SectionPoint& point : ring) polygon.AddVertex(loop, VyxMathPoint2D(point.x, point.y));
    }
  }
}

bool readSectionFile(const std::string& path, std::string& text, std::string& error, unsigned long long maxBytes) {
  std::vector<unsigned char> bytes;
  VyxString why;
  if (!VyxReadFileBytes(VyxString(path.c_str()), maxBytes, bytes, &why)) {
    error = why.ConvertToChar();
    return false;
  }
  // Checked again after a successful read, so that text never receives more than maxBytes. On
  // either failure text keeps its old content and error holds the reason.
  if (bytes.size() > maxBytes) {
    error = "file too large: more than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  text.assign(bytes.begin(), bytes.end());
  return true;
}

}  // namespace plm_toolkit
