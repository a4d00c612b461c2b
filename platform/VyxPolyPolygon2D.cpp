/*
 * Builds a polygon by appending to nested deques and walks it by index. Faces come first, then
 * loops in a face, then vertices in a loop, since each step needs the pointer the one before
 * returned. The iterators read the current size at each call, so elements appended during a walk
 * are still reached.
 */
#include "VyxPolyPolygon2D.h"

const VyxPolyVertex2D* VyxPolyBar2D::GetStartVertex() const { return _loop->GetVertex(_index); }

const VyxPolyVertex2D* VyxPolyBar2D::GetEndVertex() const {
  // In a loop of three vertices, bar 2 ends at vertex 0; a lone vertex gives a bar that starts and
  // ends on it.
  const size_t next = _index + 1 < _loop->GetVertexCount() ? _index + 1 : 0;
  return _loop->GetVertex(next);
}

VyxPolyPolygon2D::VyxPolyPolygon2D() = default;
VyxPolyPolygon2D::~VyxPolyPolygon2D() = default;

VyxPolyFace2D* VyxPolyPolygon2D::AddFace() {
  _faces.emplace_back();
  return &_faces.back();
}

VyxPolyLoop2D* VyxPolyPolygon2D::AddLoop(VyxPolyFace2D* face) {
  if (!face) return nullptr;
  face->_loops.emplace_back();
  return &face->_loops.back();
}

VyxPolyVertex2D* VyxPolyPolygon2D::AddVertex(VyxPolyLoop2D* loop, const VyxMathPoint2D& position) {
  if (!loop) return nullptr;
  loop->_vertices.emplace_back(position);
  // The vertex must be appended first: its index is the size minus 1, which keeps bar i starting
  // at vertex i.
  loop->_bars.emplace_back(loop, loop->_vertices.size() - 1);
  return &loop->_vertices.back();
}

// Shoelace formula; the sign gives the orientation.
static double signedArea(const VyxPolyLoop2D& loop) {
  const size_t n = loop.GetVertexCount();
  double twiceArea = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const VyxMathPoint2D& a = loop.GetVertex(i)->GetPosition();
    const VyxMathPoint2D& b = loop.GetVertex(i + 1 < n ? i + 1 : 0)->GetPosition();
    // For (0, 0), (10, 0), (10, 6) the terms are 0, 60 and 0, so the area is +30; the reverse
    // order gives -30.
    twiceArea += a.x * b.y - b.x * a.y;
  }
  return twiceArea * 0.5;
}

bool VyxPolyPolygon2D::IsHoleFace(const VyxPolyFace2D* face) const {
  if (!face || face->GetLoopCount() == 0) return false;
  // A zero area, as of a loop without vertices, is not a hole.
  return signedArea(*face->GetLoop(0)) < 0.0;
}

VyxPolyFaceIter2D::VyxPolyFaceIter2D(const VyxPolyPolygon2D& polygon, unsigned char flag)
    : _polygon(polygon), _flag(flag) {}

const VyxPolyFace2D* VyxPolyFaceIter2D::Next() {
  while (_next < _polygon.GetFaceCount()) {
    // Advances before the hole test, so a skipped face is not looked at again.
    const VyxPolyFace2D* face = _polygon.GetFace(_next++);
    if (_flag == 0 && _polygon.IsHoleFace(face)) continue;
    return face;
  }
  return nullptr;
}

VyxPolyFaceLoopIter2D::VyxPolyFaceLoopIter2D(const VyxPolyFace2D* face) : _face(face) {}

const VyxPolyLoop2D* VyxPolyFaceLoopIter2D::Next() {
  if (!_face || _next >= _face->GetLoopCount()) return nullptr;
  return _face->GetLoop(_next++);
}

VyxPolyLoopBarIter2D::VyxPolyLoopBarIter2D(const VyxPolyLoop2D* loop) : _loop(loop) {}

const VyxPolyBar2D* VyxPolyLoopBarIter2D::Next(const VyxPolyVertex2D*& vertex) {
  if (!_loop || _next >= _loop->GetVertexCount()) {
    vertex = nullptr;
    return nullptr;
  }
  vertex = _loop->GetVertex(_next);
  return _loop->GetBar(_next++);
}

long VyxPolyPolygonTools2D::GetVertexPosition(const VyxPolyVertex2D* vertex, VyxMathPoint2D& position) {
  if (!vertex) return -1;
  position = vertex->GetPosition();
  return 0;
}
