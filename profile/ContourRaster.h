// Internal: how polygon coordinates land on the raster, and how one segment
// between two mapped points is plotted. Exposed here so that the rounding can
// be tested on its own.
#ifndef PLM_PROFILE_CONTOUR_RASTER_H
#define PLM_PROFILE_CONTOUR_RASTER_H

namespace plm_profile {

// Fits the framing box into the raster with a margin on each side of its
// constraining axis, box centre on raster centre, rows growing with y.
struct SectionMapping {
  double xMin = 0.0;
  double yMin = 0.0;
  double halfWidth = 0.0;   // of the box
  double halfHeight = 0.0;  // of the box
  double scale = 0.0;       // polygon units per pixel
  double centreColumn = 0.0;
  double centreRow = 0.0;

  double column(double x) const { return ((x - xMin) - halfWidth) / scale + centreColumn; }
  double row(double y) const { return ((y - yMin) - halfHeight) / scale + centreRow; }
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

}  // namespace plm_profile

#endif
