// VyxPolyPolygon2D: a planar polygon of faces; a face has loops (the first is
// its outer boundary, later ones its holes); a loop is a closed ring of
// vertices joined by bars. Loops close implicitly: bar i runs from vertex i to
// vertex i + 1, and the last bar back to vertex 0.
//
//   VyxPolyPolygon2D section;
//   VyxPolyFace2D* face = section.AddFace();
//   VyxPolyLoop2D* outer = section.AddLoop(face);
//   section.AddVertex(outer, VyxMathPoint2D(0, 0));
//   section.AddVertex(outer, VyxMathPoint2D(10, 0));
//   section.AddVertex(outer, VyxMathPoint2D(10, 6));
//
//   VyxPolyFaceIter2D faces(section, 1);
//   while (const VyxPolyFace2D* f = faces.Next()) {
//     VyxPolyFaceLoopIter2D loops(f);
//     while (const VyxPolyLoop2D* l = loops.Next()) {
//       VyxPolyLoopBarIter2D bars(l);
//       const VyxPolyVertex2D* v = nullptr;
//       while (bars.Next(v) && v) { VyxMathPoint2D p; VyxPolyPolygonTools2D::GetVertexPosition(v, p); }
//     }
//   }
//
// Pointers handed out by the Add* operations and the iterators stay valid
// while the polygon lives: adding elements never moves existing ones.
#ifndef VYX_POLY_POLYGON_2D_H
#define VYX_POLY_POLYGON_2D_H

#include <cstddef>
#include <deque>

#include "VyxHostExport.h"
#include "VyxMathPoint2D.h"

class VyxPolyLoop2D;

class VYXHOST_API VyxPolyVertex2D {
 public:
  explicit VyxPolyVertex2D(const VyxMathPoint2D& position) : _position(position) {}
  const VyxMathPoint2D& GetPosition() const { return _position; }

 private:
  VyxMathPoint2D _position;
};

// An edge of a loop, from one vertex to the next along the loop.
class VYXHOST_API VyxPolyBar2D {
 public:
  VyxPolyBar2D(const VyxPolyLoop2D* loop, size_t index) : _loop(loop), _index(index) {}
  const VyxPolyVertex2D* GetStartVertex() const;
  const VyxPolyVertex2D* GetEndVertex() const;

 private:
  const VyxPolyLoop2D* _loop;
  size_t _index;
};

class VYXHOST_API VyxPolyLoop2D {
 public:
  size_t GetVertexCount() const { return _vertices.size(); }
  const VyxPolyVertex2D* GetVertex(size_t index) const { return &_vertices[index]; }
  const VyxPolyBar2D* GetBar(size_t index) const { return &_bars[index]; }

 private:
  friend class VyxPolyPolygon2D;
  std::deque<VyxPolyVertex2D> _vertices;
  std::deque<VyxPolyBar2D> _bars;
};

class VYXHOST_API VyxPolyFace2D {
 public:
  size_t GetLoopCount() const { return _loops.size(); }
  const VyxPolyLoop2D* GetLoop(size_t index) const { return &_loops[index]; }

 private:
  friend class VyxPolyPolygon2D;
  std::deque<VyxPolyLoop2D> _loops;
};

class VYXHOST_API VyxPolyPolygon2D {
 public:
  VyxPolyPolygon2D();
  ~VyxPolyPolygon2D();
  VyxPolyPolygon2D(const VyxPolyPolygon2D&) = delete;  // elements point into their owner
  VyxPolyPolygon2D& operator=(const VyxPolyPolygon2D&) = delete;

  VyxPolyFace2D* AddFace();
  // Null when `face` is null.
  VyxPolyLoop2D* AddLoop(VyxPolyFace2D* face);
  // Null when `loop` is null.
  VyxPolyVertex2D* AddVertex(VyxPolyLoop2D* loop, const VyxMathPoint2D& position);

  size_t GetFaceCount() const { return _faces.size(); }
  const VyxPolyFace2D* GetFace(size_t index) const { return &_faces[index]; }

  // A face is a hole when its outer loop runs clockwise (negative signed area).
  bool IsHoleFace(const VyxPolyFace2D* face) const;

 private:
  std::deque<VyxPolyFace2D> _faces;
};

// Walks the faces of a polygon in the order they were added. The flag byte is
// kept for the host's interface: 1 walks every face; 0 skips hole faces.
class VYXHOST_API VyxPolyFaceIter2D {
 public:
  VyxPolyFaceIter2D(const VyxPolyPolygon2D& polygon, unsigned char flag);
  const VyxPolyFace2D* Next();  // null once every face was returned

 private:
  const VyxPolyPolygon2D& _polygon;
  unsigned char _flag;
  size_t _next = 0;
};

class VYXHOST_API VyxPolyFaceLoopIter2D {
 public:
  explicit VyxPolyFaceLoopIter2D(const VyxPolyFace2D* face);
  const VyxPolyLoop2D* Next();  // null at the end, or when built on null

 private:
  const VyxPolyFace2D* _face;
  size_t _next = 0;
};

class VYXHOST_API VyxPolyLoopBarIter2D {
 public:
  explicit VyxPolyLoopBarIter2D(const VyxPolyLoop2D* loop);
  // Returns the next bar and sets `vertex` to its start vertex, so one walk
  // yields every vertex once in loop order; null (vertex null too) at the end.
  const VyxPolyBar2D* Next(const VyxPolyVertex2D*& vertex);

 private:
  const VyxPolyLoop2D* _loop;
  size_t _next = 0;
};

class VYXHOST_API VyxPolyPolygonTools2D {
 public:
  // Writes the vertex's position; returns 0, or -1 (point untouched) for null.
  static long GetVertexPosition(const VyxPolyVertex2D* vertex, VyxMathPoint2D& position);
};

#endif
