// The profile's raster from construction to destruction, and the framing box.
#include "PLMImageProfile.h"

#include <algorithm>
#include <cmath>

#include "ProfileCanvas.h"
#include "SectionRegions.h"

using namespace plm_profile;

// Every raster the profile allocates holds kCanvasWords words, whatever size
// the public members give, so that a size a host changes later never makes
// the profile reach past it.
static unsigned int* newRaster() { return new unsigned int[kCanvasWords]; }

// Copies the source's pixels into `target`, a raster of kCanvasWords words:
// the words its size gives, or the whole raster for a size that does not
// fit (the source's raster is one of the profile's own). Words beyond a
// smaller size are unpainted.
static void copyPixels(const PLMImageProfile& source, unsigned int* target) {
  const int words = canvasHolds(source._Width, source._Height) ? source._Width * source._Height : kCanvasWords;
  std::copy(source._Pixels, source._Pixels + words, target);
  std::fill(target + words, target + kCanvasWords, kGrey);
}

// A raster of its own for a copy of `source`, or none when it has none.
static unsigned int* copyRaster(const PLMImageProfile& source) {
  if (!source._Pixels) return nullptr;
  unsigned int* pixels = newRaster();
  copyPixels(source, pixels);
  return pixels;
}

PLMImageProfile::PLMImageProfile()
    : _Width(kCanvasSize),
      _Height(kCanvasSize),
      _Pixels(newRaster()),
      _XMin(kEmptyBoxMinimum),
      _YMin(kEmptyBoxMinimum),
      _XMax(kEmptyBoxMaximum),
      _YMax(kEmptyBoxMaximum),
      _Repaint(nullptr) {
  std::fill(_Pixels, _Pixels + kCanvasWords, kGrey);
}

PLMImageProfile::PLMImageProfile(const PLMImageProfile& other)
    : _Width(other._Width),
      _Height(other._Height),
      _Pixels(copyRaster(other)),
      _XMin(other._XMin),
      _YMin(other._YMin),
      _XMax(other._XMax),
      _YMax(other._YMax),
      _Repaint(other._Repaint ? new RegionRepaint(*other._Repaint) : nullptr) {}

PLMImageProfile::~PLMImageProfile() {
  delete[] _Pixels;
  _Pixels = nullptr;
  delete _Repaint;
  _Repaint = nullptr;
}

PLMImageProfile& PLMImageProfile::operator=(const PLMImageProfile& other) {
  if (this == &other) return *this;
  RegionRepaint* repaint = other._Repaint ? new RegionRepaint(*other._Repaint) : nullptr;
  delete _Repaint;
  _Repaint = repaint;
  // Reuse the raster (the usual case: resetting a worker's profile from a
  // fresh one); all the profile's rasters have the same size.
  if (!other._Pixels) {
    delete[] _Pixels;
    _Pixels = nullptr;
  } else {
    if (!_Pixels) _Pixels = newRaster();
    copyPixels(other, _Pixels);
  }
  _Width = other._Width;
  _Height = other._Height;
  _XMin = other._XMin;
  _YMin = other._YMin;
  _XMax = other._XMax;
  _YMax = other._YMax;
  return *this;
}

// Widens one axis of the box to `value`. An axis that is still empty takes the
// first value as both bounds: the inverted starting box alone would leave the
// minimum at 1000000 for a section lying wholly beyond it. A value that is not
// a number changes nothing.
static void widenAxis(double value, double& minimum, double& maximum) {
  if (std::isnan(value)) return;
  if (minimum > maximum) {
    minimum = value;
    maximum = value;
    return;
  }
  if (value > maximum) maximum = value;
  if (minimum > value) minimum = value;
}

// Every vertex widens the box, however long its loop: positions are read one
// at a time, so no working array limits how many count.
void PLMImageProfile::Reframe(const VyxPolyPolygon2D& polygon) {
  VyxPolyFaceIter2D faces(polygon, 1);
  while (const VyxPolyFace2D* face = faces.Next()) {
    VyxPolyFaceLoopIter2D loops(face);
    while (const VyxPolyLoop2D* loop = loops.Next()) {
      VyxPolyLoopBarIter2D bars(loop);
      const VyxPolyVertex2D* vertex = nullptr;
      while (bars.Next(vertex) && vertex) {
        VyxMathPoint2D position;
        VyxPolyPolygonTools2D::GetVertexPosition(vertex, position);
        widenAxis(position.x, _XMin, _XMax);
        widenAxis(position.y, _YMin, _YMax);
      }
    }
  }
}
