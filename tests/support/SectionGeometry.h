// The material of a section worked out from its geometry, to hold the
// filled raster against: a point is material when it lies inside the first
// ring of some face and inside none of that face's later rings. Pixels are
// sampled at their centres on the framing of the raster (the box fitted to
// 160 of 200 pixels, centred), in the raster's row order.
#ifndef PLM_TEST_SECTION_GEOMETRY_H
#define PLM_TEST_SECTION_GEOMETRY_H

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <vector>

namespace plm_test {

struct GeoPoint {
  double x;
  double y;
};
using GeoRing = std::vector<GeoPoint>;
using GeoFace = std::vector<GeoRing>;  // first ring outer, later rings holes
using GeoSection = std::vector<GeoFace>;

// Pixel centres of a 200 x 200 raster framed on a box, in polygon units.
// Halves are taken before differences so that boxes near the limits of
// double stay finite.
class SectionFrame {
 public:
  SectionFrame(double xMin, double yMin, double xMax, double yMax) {
    const double halfWidth = xMax * 0.5 - xMin * 0.5;
    const double halfHeight = yMax * 0.5 - yMin * 0.5;
    _scale = (halfHeight / halfWidth >= 1.0 ? halfHeight : halfWidth) / (kUsable * 0.5);
    _centreX = xMin * 0.5 + xMax * 0.5;
    _centreY = yMin * 0.5 + yMax * 0.5;
  }
  explicit SectionFrame(const GeoSection& section) : SectionFrame(boxOf(section)) {}

  double x(int column) const { return _centreX + (column - kSide * 0.5) * _scale; }
  double y(int row) const { return _centreY + (row - kSide * 0.5) * _scale; }
  double unitsPerPixel() const { return _scale; }

  static constexpr int kSide = 200;

 private:
  static constexpr double kUsable = 160.0;
  struct Box {
    double xMin, yMin, xMax, yMax;
  };
  explicit SectionFrame(const Box& box) : SectionFrame(box.xMin, box.yMin, box.xMax, box.yMax) {}
  static Box boxOf(const GeoSection& section) {
    Box box{std::numeric_limits<double>::infinity(), std::numeric_limits<double>::infinity(),
            -std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()};
    for (const GeoFace& face : section)
      for (const GeoRing& ring : face)
        for (const GeoPoint& p : ring) {
          box.xMin = std::min(box.xMin, p.x);
          box.yMin = std::min(box.yMin, p.y);
          box.xMax = std::max(box.xMax, p.x);
          box.yMax = std::max(box.yMax, p.y);
        }
    return box;
  }

  double _scale = 1.0;
  double _centreX = 0.0;
  double _centreY = 0.0;
};

// Even-odd test of one ring, the ring closing by itself.
inline bool insideRing(const GeoRing& ring, double x, double y) {
  bool inside = false;
  for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
    const GeoPoint& a = ring[i];
    const GeoPoint& b = ring[j];
    if ((a.y > y) != (b.y > y) && x < a.x + (y - a.y) / (b.y - a.y) * (b.x - a.x)) inside = !inside;
  }
  return inside;
}

inline bool isMaterial(const GeoSection& section, double x, double y) {
  for (const GeoFace& face : section) {
    if (face.empty() || !insideRing(face[0], x, y)) continue;
    bool inHole = false;
    for (size_t h = 1; h < face.size() && !inHole; ++h) inHole = insideRing(face[h], x, y);
    if (!inHole) return true;
  }
  return false;
}

// Distance from (x, y) to the nearest edge of any ring.
inline double distanceToOutlines(const GeoSection& section, double x, double y) {
  double nearest = std::numeric_limits<double>::infinity();
  for (const GeoFace& face : section)
    for (const GeoRing& ring : face)
      for (size_t i = 0, j = ring.size() - 1; i < ring.size(); j = i++) {
        const double ex = ring[i].x - ring[j].x, ey = ring[i].y - ring[j].y;
        const double length2 = ex * ex + ey * ey;
        double t = length2 > 0 ? ((x - ring[j].x) * ex + (y - ring[j].y) * ey) / length2 : 0.0;
        t = std::min(1.0, std::max(0.0, t));
        nearest = std::min(nearest, std::hypot(x - (ring[j].x + t * ex), y - (ring[j].y + t * ey)));
      }
  return nearest;
}

// Material of each pixel centre, row by row.
inline std::vector<bool> geometricMaterial(const GeoSection& section, const SectionFrame& frame) {
  std::vector<bool> material(SectionFrame::kSide * SectionFrame::kSide);
  for (int row = 0; row < SectionFrame::kSide; ++row)
    for (int column = 0; column < SectionFrame::kSide; ++column)
      material[column + row * SectionFrame::kSide] = isMaterial(section, frame.x(column), frame.y(row));
  return material;
}

// Intersection over union of two pixel sets; 1 when both are empty.
inline double intersectionOverUnion(const std::vector<bool>& a, const std::vector<bool>& b) {
  size_t both = 0, either = 0;
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    both += a[i] && b[i];
    either += a[i] || b[i];
  }
  return either == 0 ? 1.0 : static_cast<double>(both) / static_cast<double>(either);
}

}  // namespace plm_test

#endif
