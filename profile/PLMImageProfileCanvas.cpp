// The profile's raster from construction to destruction, and the framing box.
#include "PLMImageProfile.h"

#include <algorithm>
#include <cmath>

#include "ProfileCanvas.h"

using namespace plm_profile;

// The number of words a raster of the given size holds; nothing for a size
// that is zero or negative.
static long long rasterWords(int width, int height) {
  if (width <= 0 || height <= 0) return 0;
  return static_cast<long long>(width) * height;
}

// A raster of its own for a copy of `source`: same size, same words.
static unsigned int* copyRaster(const PLMImageProfile& source) {
  const long long words = rasterWords(source._Width, source._Height);
  if (!source._Pixels || words == 0) return nullptr;
  unsigned int* pixels = new unsigned int[static_cast<size_t>(words)];
  std::copy(source._Pixels, source._Pixels + words, pixels);
  return pixels;
}

PLMImageProfile::PLMImageProfile()
    : _Width(kCanvasSize),
      _Height(kCanvasSize),
      _Pixels(new unsigned int[kCanvasWords]),
      _XMin(kEmptyBoxMinimum),
      _YMin(kEmptyBoxMinimum),
      _XMax(kEmptyBoxMaximum),
      _YMax(kEmptyBoxMaximum) {
  std::fill(_Pixels, _Pixels + kCanvasWords, kGrey);
}

PLMImageProfile::PLMImageProfile(const PLMImageProfile& other)
    : _Width(other._Width),
      _Height(other._Height),
      _Pixels(copyRaster(other)),
      _XMin(other._XMin),
      _YMin(other._YMin),
      _XMax(other._XMax),
      _YMax(other._YMax) {}

PLMImageProfile::~PLMImageProfile() {
  delete[] _Pixels;
  _Pixels = nullptr;
}

PLMImageProfile& PLMImageProfile::operator=(const PLMImageProfile& other) {
  if (this == &other) return *this;
  // Reuse the raster when it already has the right size (the usual case:
  // resetting a worker's profile from a fresh one); otherwise copy first and
  // release the old raster only once the copy exists.
  const long long words = rasterWords(other._Width, other._Height);
  const bool sameSize = _Pixels && other._Pixels && words != 0 &&
                        rasterWords(_Width, _Height) == words;
  if (sameSize) {
    std::copy(other._Pixels, other._Pixels + words, _Pixels);
  } else {
    unsigned int* pixels = copyRaster(other);
    delete[] _Pixels;
    _Pixels = pixels;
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
