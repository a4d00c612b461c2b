// Internal: how polygon coordinates land on the raster, and how one segment
// between two mapped points is plotted. Exposed here so that the rounding can
// be tested on its own.
#ifndef PLM_PROFILE_CONTOUR_RASTER_H
#define PLM_PROFILE_CONTOUR_RASTER_H

class VyxPolyLoop2D;

namespace plm_profile {

// Fits the framing box into the raster with a margin on each side of its
// constraining axis, box centre on raster centre, rows growing with y.
//
// A box whose extent overflows double (bounds near +-1.7e308) is mapped in
// half units: every coordinate and bound halved, which is exact, so the
// extent stays finite. For every other box the factor is 1 and changes no
// bit of the result.
struct SectionMapping {
  double unit = 1.0;  // the factor applied to coordinates before mapping
  double xMin = 0.0;  // of the box, times unit
  double yMin = 0.0;
  double halfWidth = 0.0;   // of the box
  double halfHeight = 0.0;  // of the box
  double scale = 0.0;       // polygon units per pixel
  double centreColumn = 0.0;
  double centreRow = 0.0;

  double column(double x) const { return ((x * unit - xMin) - halfWidth) / scale + centreColumn; }
  double row(double y) const { return ((y * unit - yMin) - halfHeight) / scale + centreRow; }
};

SectionMapping mappingForBox(double xMin, double yMin, double xMax, double yMax, int width, int height);

// The pixels a segment covers; pixels off the raster are skipped.
struct RasterTarget {
  RasterTarget(unsigned int* pixels, int width, int height)
      : pixels(pixels), width(width), height(height), columns(width), rows(height) {}

  unsigned int* pixels;
  int width;
  int height;
  double columns;  // width and height as doubles, for the bounds test of each pixel
  double rows;
};

// Plots the segment from (x0, y0) to (x1, y1), raster coordinates, in
// `colour`: floor(extent) + 1 pixels, each coordinate rounded half up, the
// far end left to the next segment.
void drawSegment(const RasterTarget& target, double x0, double y0, double x1, double y1, unsigned int colour);

// The pixels around a loop's mapped vertices, rounded as the segments round
// them and widened by `kLoopBoxSlack`, not yet clipped to the raster; empty
// (first above last) for a loop without vertices or with no finite one.
struct PixelBox {
  int firstColumn = 1;
  int firstRow = 1;
  int lastColumn = 0;
  int lastRow = 0;

  bool empty() const { return firstColumn > lastColumn || firstRow > lastRow; }
  // The smallest box holding both.
  PixelBox joined(const PixelBox& other) const;
  PixelBox clippedTo(int width, int height) const;
};

// Covers the rounding of the steps between two vertices (one pixel) and
// leaves a ring of pixels outside the outline all round (one more).
constexpr int kLoopBoxSlack = 2;

// Draws the loop's segments in order, the closing one from the last vertex
// back to the first included, and returns the box of its vertices.
PixelBox drawLoop(const VyxPolyLoop2D* loop, const SectionMapping& mapping, const RasterTarget& target,
                  unsigned int colour);

}  // namespace plm_profile

#endif
