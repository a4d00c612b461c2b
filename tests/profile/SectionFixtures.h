// Small sections built in code, and raster queries, for the profile tests.
#ifndef PLM_TEST_SECTION_FIXTURES_H
#define PLM_TEST_SECTION_FIXTURES_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "PLMImageProfile.h"
#include "ProfileCanvas.h"
#include "VyxPolyPolygon2D.h"

namespace plm_test {

using Points = std::vector<VyxMathPoint2D>;

// Builds polygons from plain coordinates and reads pixels, counts and copies out of a profile's
// raster. The builders add a face first, then its loops, then the vertices of each loop. The
// raster queries take their extent from the profile's public size members, so they need a raster
// at least that large.
constexpr double kPi = 3.14159265358979323846;

inline VyxPolyLoop2D* addLoop(VyxPolyPolygon2D& polygon, VyxPolyFace2D* face, const Points& points) {
  // The loop is added even when there are no points, which gives a loop without vertices.
  VyxPolyLoop2D* loop = polygon.AddLoop(face);
  for (const VyxMathPoint2D& point : points) polygon.AddVertex(loop, point);
  return loop;
}

inline Points rectangle(double x0, double y0, double x1, double y1) {
  return Points{{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
}

// Vertex i at angle 2 pi i / count, counter-clockwise from the +x axis.
inline Points regularPolygon(int count, double cx, double cy, double radius) {
  Points points;
  for (int i = 0; i < count; ++i) {
    // The product is already a double when it is divided, so no fraction is lost to integer
    // division.
    const double angle = 2.0 * kPi * i / count;
    points.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
  }
  return points;
}

// The face of the examples: the rectangle (0, 0)-(10, 6) with the hole
// (3, 2)-(7, 4).
inline void addRectangleWithHole(VyxPolyPolygon2D& polygon) {
  VyxPolyFace2D* face = polygon.AddFace();
  addLoop(polygon, face, rectangle(0, 0, 10, 6));
  addLoop(polygon, face, rectangle(3, 2, 7, 4));
}

inline unsigned int pixelAt(const PLMImageProfile& profile, int column, int row) {
  // There is no range check, and the row length is the current _Width, so changing that member
  // changes which pixel is read.
  return profile._Pixels[column + row * profile._Width];
}

inline int countColour(const PLMImageProfile& profile, unsigned int colour) {
  int count = 0;
  // Whole words are compared, alpha included. A size of zero gives 0.
  for (int i = 0; i < profile._Width * profile._Height; ++i) count += profile._Pixels[i] == colour;
  return count;
}

inline bool onRectangleOutline(int column, int row, int c0, int r0, int c1, int r1) {
  // Without this test, column == c0 would also match pixels above and below the rectangle.
  const bool inside = column >= c0 && column <= c1 && row >= r0 && row <= r1;
  return inside && (column == c0 || column == c1 || row == r0 || row == r1);
}

inline std::vector<unsigned int> rasterOf(const PLMImageProfile& profile) {
  // The result is a copy, so it keeps its values when the profile is filled later.
  return std::vector<unsigned int>(profile._Pixels, profile._Pixels + profile._Width * profile._Height);
}

}  // namespace plm_test

#endif
