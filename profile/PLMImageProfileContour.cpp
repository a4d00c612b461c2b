// Drawing a section's loops into the raster: the mapping from polygon
// coordinates to pixels and the rasterisation of each segment.
#include <algorithm>
#include <cmath>
#include <cstddef>

#include "ContourRaster.h"
#include "PLMImageProfile.h"
#include "ProfileCanvas.h"
#include "SectionRegions.h"

namespace plm_profile {

// Pixels kept free between the box's constraining extent and the raster edge.
constexpr double kFrameMargin = 20.0;

// Halving is exact for every coordinate large enough to matter beside such
// an extent.
constexpr double kHalfUnit = 0.5;

static bool overflows(double low, double high) {
  return std::isfinite(low) && std::isfinite(high) && !std::isfinite(high - low);
}

SectionMapping mappingForBox(double xMin, double yMin, double xMax, double yMax, int width, int height) {
  SectionMapping mapping;
  if (overflows(xMin, xMax) || overflows(yMin, yMax)) {
    mapping.unit = kHalfUnit;
    xMin *= kHalfUnit;
    yMin *= kHalfUnit;
    xMax *= kHalfUnit;
    yMax *= kHalfUnit;
  }
  const double dx = xMax - xMin;
  const double dy = yMax - yMin;
  mapping.xMin = xMin;
  mapping.yMin = yMin;
  mapping.halfWidth = dx * 0.5;
  mapping.halfHeight = dy * 0.5;
  const double rasterWidth = width;
  const double rasterHeight = height;
  const double usableWidth = rasterWidth - 2.0 * kFrameMargin;
  const double usableHeight = rasterHeight - 2.0 * kFrameMargin;
  // A ratio that is not a number (an empty box) fails the test and takes the
  // width branch.
  if (dy / dx >= usableHeight / usableWidth) {
    mapping.scale = dy / usableHeight;
  } else {
    mapping.scale = dx / usableWidth;
  }
  mapping.centreColumn = rasterWidth * 0.5;
  mapping.centreRow = rasterHeight * 0.5;
  return mapping;
}

// Beyond 2^53 a step count no longer advances by one in double precision; a
// segment whose visible part lies that far along could never be reached.
constexpr double kFirstInexactStep = 9007199254740992.0;
// Steps added on each side of the computed visible range, to absorb the
// rounding of that computation; every step is still tested pixel by pixel.
constexpr double kVisibleRangeSlack = 2.0;

// The range of steps t in [0, extent] for which the stepping coordinate,
// start + t * direction rounded half up, can fall on one of `limit` pixels.
// Plotting only these steps gives the same pixels as walking the whole
// segment, and keeps a segment that runs far off the raster (a box that does
// not hold the polygon) from taking forever.
static bool visibleSteps(double start, double direction, double extent, int limit, double& first, double& last) {
  double low;
  double high;
  if (direction > 0) {
    low = -0.5 - start;
    high = limit - 0.5 - start;
  } else {
    low = start + 0.5 - limit;
    high = start + 0.5;
  }
  first = std::max(0.0, std::floor(low) - kVisibleRangeSlack);
  last = std::min(extent, std::ceil(high) + kVisibleRangeSlack);
  return first <= last && first < kFirstInexactStep;
}

// `column` and `row` are the rounded coordinates before their floor: a value
// in [0, limit) floors to a pixel of the raster, and for such a value the
// conversion to an integer is that floor.
static void plot(const RasterTarget& target, double column, double row, unsigned int colour) {
  if (!(column >= 0.0 && column < target.columns && row >= 0.0 && row < target.rows)) return;
  const size_t index = static_cast<size_t>(column) + static_cast<size_t>(row) * static_cast<size_t>(target.width);
  target.pixels[index] = colour;
}

// Calls plotStep(t) for every visible step t of the segment, in order.
template <typename PlotStep>
static void forEachVisibleStep(double start, double direction, double extent, int limit, PlotStep plotStep) {
  double first = 0.0;
  double last = 0.0;
  if (!visibleSteps(start, direction, extent, limit, first, last)) return;
  const long long steps = static_cast<long long>(last - first);
  for (long long step = 0; step <= steps; ++step) plotStep(first + static_cast<double>(step));
}

void drawSegment(const RasterTarget& target, double x0, double y0, double x1, double y1, unsigned int colour) {
  const double ddx = x1 - x0;
  const double ddy = y1 - y0;
  const double ax = std::fabs(ddx);
  const double ay = std::fabs(ddy);
  if (std::isnan(ax) || std::isnan(ay)) return;
  const double sx = ddx < 0 ? -1.0 : 1.0;
  const double sy = ddy < 0 ? -1.0 : 1.0;

  if (ax == 0.0) {
    const double column = x0 + 0.5;
    forEachVisibleStep(y0, sy, ay, target.height, [&](double t) { plot(target, column, y0 + t * sy + 0.5, colour); });
  } else if (ax >= ay) {
    const double slope = (ddy / ddx) * sx;
    forEachVisibleStep(x0, sx, ax, target.width,
                       [&](double t) { plot(target, x0 + t * sx + 0.5, y0 + slope * t + 0.5, colour); });
  } else {
    const double slope = ddy / ddx;
    forEachVisibleStep(y0, sy, ay, target.height,
                       [&](double t) { plot(target, x0 + (t * sy) / slope + 0.5, y0 + t * sy + 0.5, colour); });
  }
}

namespace {

struct RasterPoint {
  double column;
  double row;
};

}  // namespace

static RasterPoint mappedPosition(const VyxPolyVertex2D* vertex, const SectionMapping& mapping) {
  VyxMathPoint2D position;
  VyxPolyPolygonTools2D::GetVertexPosition(vertex, position);
  return RasterPoint{mapping.column(position.x), mapping.row(position.y)};
}

static void drawSegment(const RasterTarget& target, const RasterPoint& from, const RasterPoint& to,
                        unsigned int colour) {
  drawSegment(target, from.column, from.row, to.column, to.row, colour);
}

PixelBox PixelBox::joined(const PixelBox& other) const {
  if (empty()) return other;
  if (other.empty()) return *this;
  return PixelBox{std::min(firstColumn, other.firstColumn), std::min(firstRow, other.firstRow),
                  std::max(lastColumn, other.lastColumn), std::max(lastRow, other.lastRow)};
}

PixelBox PixelBox::clippedTo(int width, int height) const {
  if (empty()) return *this;
  return PixelBox{std::max(firstColumn, 0), std::max(firstRow, 0), std::min(lastColumn, width - 1),
                  std::min(lastRow, height - 1)};
}

// A coordinate far off the raster is held just beyond it, so that it
// converts to an int; one that is not a number leaves the box alone.
static void widenBox(PixelBox& box, const RasterPoint& point, const RasterTarget& target) {
  if (std::isnan(point.column) || std::isnan(point.row)) return;
  const double column = std::floor(std::min(std::max(point.column + 0.5, -1.0), target.columns));
  const double row = std::floor(std::min(std::max(point.row + 0.5, -1.0), target.rows));
  const int c = static_cast<int>(column);
  const int r = static_cast<int>(row);
  if (box.empty()) {
    box = PixelBox{c, r, c, r};
    return;
  }
  box.firstColumn = std::min(box.firstColumn, c);
  box.firstRow = std::min(box.firstRow, r);
  box.lastColumn = std::max(box.lastColumn, c);
  box.lastRow = std::max(box.lastRow, r);
}

// Vertices are mapped as they come, so a loop of any length is drawn whole
// without a working array.
PixelBox drawLoop(const VyxPolyLoop2D* loop, const SectionMapping& mapping, const RasterTarget& target,
                  unsigned int colour) {
  PixelBox box;
  VyxPolyLoopBarIter2D bars(loop);
  const VyxPolyVertex2D* vertex = nullptr;
  if (!bars.Next(vertex) || !vertex) return box;
  const RasterPoint first = mappedPosition(vertex, mapping);
  widenBox(box, first, target);
  RasterPoint previous = first;
  while (bars.Next(vertex) && vertex) {
    const RasterPoint current = mappedPosition(vertex, mapping);
    widenBox(box, current, target);
    drawSegment(target, previous, current, colour);
    previous = current;
  }
  drawSegment(target, previous, first, colour);
  if (!box.empty()) {
    box.firstColumn -= kLoopBoxSlack;
    box.firstRow -= kLoopBoxSlack;
    box.lastColumn += kLoopBoxSlack;
    box.lastRow += kLoopBoxSlack;
  }
  return box;
}

}  // namespace plm_profile

using namespace plm_profile;

void PLMImageProfile::drawContourInImage(const VyxPolyPolygon2D& polygon) {
  if (!_Pixels || !canvasHolds(_Width, _Height)) return;
  const SectionMapping mapping = mappingForBox(_XMin, _YMin, _XMax, _YMax, _Width, _Height);
  const RasterTarget target{_Pixels, _Width, _Height};
  PixelBox laterLoops;  // where the later loops' pixels lie
  VyxPolyFaceIter2D faces(polygon, 1);
  while (const VyxPolyFace2D* face = faces.Next()) {
    // A loop without vertices still takes its place: the colour depends only
    // on the loop's rank in its face.
    int loopsSeen = 0;
    VyxPolyFaceLoopIter2D loops(face);
    while (const VyxPolyLoop2D* loop = loops.Next()) {
      ++loopsSeen;
      const PixelBox box = drawLoop(loop, mapping, target, loopsSeen < 2 ? kRed : kGreen);
      if (loopsSeen >= 2) laterLoops = laterLoops.joined(box);
    }
  }
  // Outlines that keep clear of each other are filled right as drawn; only
  // a section whose holes touch a first loop needs its regions, which the
  // fill paints.
  if (!outlinesTouch(_Pixels, _Width, _Height, laterLoops.clippedTo(_Width, _Height))) return;
  if (!_Repaint) _Repaint = new RegionRepaint;
  keepRegionRepaint(polygon, mapping, target, *_Repaint);
}
