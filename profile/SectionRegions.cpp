// A section drawn from its regions, for outlines that touch.
#include "SectionRegions.h"

#include <algorithm>
#include <cstddef>
#include <vector>

#include "ProfileCanvas.h"
#include "VyxPolyPolygon2D.h"

namespace plm_profile {

// Most rows of a box hold neither red nor green; this loop finds out
// without a branch per pixel.
static bool holdsColour(const unsigned int* pixels, int count, unsigned int colour) {
  unsigned int found = 0;
  for (int i = 0; i < count; ++i) found |= pixels[i] == colour;
  return found != 0;
}

// Only rows that hold green with red in them or beside them are looked at
// pixel by pixel.
bool outlinesTouch(const unsigned int* pixels, int width, int height, const PixelBox& box) {
  if (box.empty()) return false;
  const int firstNear = std::max(box.firstColumn - 1, 0);
  const int nearCount = std::min(box.lastColumn + 1, width - 1) - firstNear + 1;
  auto line = [&](int row) { return pixels + static_cast<size_t>(row) * width; };
  auto redNear = [&](int row) {
    return row >= 0 && row < height && holdsColour(line(row) + firstNear, nearCount, kRed);
  };
  bool redAbove = redNear(box.firstRow - 1);
  bool redHere = redNear(box.firstRow);
  for (int row = box.firstRow; row <= box.lastRow; ++row) {
    const bool redBelow = redNear(row + 1);
    const bool candidate = (redAbove || redHere || redBelow) &&
                           holdsColour(line(row) + box.firstColumn, box.lastColumn - box.firstColumn + 1, kGreen);
    redAbove = redHere;
    redHere = redBelow;
    if (!candidate) continue;
    for (int column = box.firstColumn; column <= box.lastColumn; ++column) {
      if (line(row)[column] != kGreen) continue;
      for (int r = std::max(row - 1, 0); r <= std::min(row + 1, height - 1); ++r)
        for (int c = std::max(column - 1, 0); c <= std::min(column + 1, width - 1); ++c)
          if (line(r)[c] == kRed) return true;
    }
  }
  return false;
}

namespace {

// Marks of the loop being measured.
constexpr unsigned int kUnmarked = 0;
constexpr unsigned int kOutline = 1;  // what drawSegment paints
constexpr unsigned int kOutside = 2;  // reached from beyond the loop's box

// What a pixel is to the face being added.
constexpr unsigned char kNotFace = 0;
constexpr unsigned char kFaceInside = 1;
constexpr unsigned char kFaceOutline = 2;  // on its first loop's outline

// Pixel masks over the raster, one byte a pixel, and the loop being
// measured as words (the drawing paints words). Every mask but the
// section's material and outlines is cleared again within the box it used,
// so that each loop costs its box's area, not the raster's.
class RegionPainter {
 public:
  RegionPainter(const SectionMapping& mapping, const RasterTarget& target)
      : _mapping(mapping),
        _target(target),
        _width(target.width),
        _height(target.height),
        _loop(pixelCount(), kUnmarked),
        _face(pixelCount(), 0),
        _material(pixelCount(), 0),
        _outline(pixelCount(), 0) {}

  // The face's material: its first loop's region less its later loops'
  // regions, except where a later loop's outline runs on the first loop's
  // own: there the two outlines are the wall between hole and outside, which
  // keeps a wall thinner than a pixel whole.
  void addFace(const VyxPolyFace2D* face) {
    VyxPolyFaceLoopIter2D loops(face);
    const VyxPolyLoop2D* first = loops.Next();
    if (!first) return;
    const PixelBox faceBox = measure(first);
    forEach(faceBox, [&](size_t i) {
      if (_loop[i] != kOutside) _face[i] = _loop[i] == kOutline ? kFaceOutline : kFaceInside;
    });
    release(faceBox);
    while (const VyxPolyLoop2D* hole = loops.Next()) {
      const PixelBox holeBox = measure(hole);
      forEach(overlap(faceBox, holeBox), [&](size_t i) {
        const bool wall = _face[i] == kFaceOutline && _loop[i] == kOutline;
        if (_loop[i] != kOutside && !wall) _face[i] = kNotFace;
      });
      release(holeBox);
    }
    forEach(faceBox, [&](size_t i) {
      if (_face[i] != kNotFace) _material[i] = 1;
      _face[i] = kNotFace;
    });
  }

  // Red on the material's border and on the outlines within it; green on
  // the outlines outside it and on the pixels beside it that the corner's
  // fill cannot reach (holes enclosed by material); other pixels keep what
  // they hold. The corner's fill then paints everything it reaches white,
  // stopping at the red border, each red pixel's fill paints the material
  // black, stopping at white and green, and each green pixel's fill paints
  // an enclosed hole white.
  void paint() {
    markReachableFromCorner();
    for (int row = 0; row < _height; ++row) {
      for (int column = 0; column < _width; ++column) {
        const size_t i = index(column, row);
        if (_material[i]) {
          if (_outline[i] || besideOther(column, row, true)) _target.pixels[i] = kRed;
        } else if (_outline[i] || (!_face[i] && besideOther(column, row, false))) {
          _target.pixels[i] = kGreen;
        }
      }
    }
  }

 private:
  // Whether a 4-neighbour differs from (column, row) in being material; a
  // material pixel at the raster's edge counts as beside the outside.
  bool besideOther(int column, int row, bool material) const {
    const size_t i = index(column, row);
    auto differs = [&](size_t j) { return (_material[j] != 0) != material; };
    if (column == 0 || row == 0 || column == _width - 1 || row == _height - 1) {
      if (material) return true;
    }
    return (column > 0 && differs(i - 1)) || (column < _width - 1 && differs(i + 1)) ||
           (row > 0 && differs(i - _width)) || (row < _height - 1 && differs(i + _width));
  }

  // Marks in `_face` (free once every face is added) the pixels outside the
  // material that a 4-connected path outside it joins to the corner.
  void markReachableFromCorner() {
    _stack.clear();
    auto reach = [&](size_t i) {
      if (_material[i] || _face[i]) return;
      _face[i] = 1;
      _stack.push_back(i);
    };
    reach(0);
    while (!_stack.empty()) {
      const size_t i = _stack.back();
      _stack.pop_back();
      const int column = static_cast<int>(i % _width);
      const int row = static_cast<int>(i / _width);
      if (column > 0) reach(i - 1);
      if (column < _width - 1) reach(i + 1);
      if (row > 0) reach(i - _width);
      if (row < _height - 1) reach(i + _width);
    }
  }

  size_t pixelCount() const { return static_cast<size_t>(_width) * static_cast<size_t>(_height); }
  size_t index(int column, int row) const { return static_cast<size_t>(row) * _width + column; }

  template <typename Visit>
  void forEach(const PixelBox& box, Visit visit) const {
    for (int row = box.firstRow; row <= box.lastRow; ++row)
      for (int column = box.firstColumn; column <= box.lastColumn; ++column) visit(index(column, row));
  }

  static PixelBox overlap(const PixelBox& a, const PixelBox& b) {
    return PixelBox{std::max(a.firstColumn, b.firstColumn), std::max(a.firstRow, b.firstRow),
                    std::min(a.lastColumn, b.lastColumn), std::min(a.lastRow, b.lastRow)};
  }

  // Draws the loop into `_loop` and marks kOutside every pixel of its box
  // that a 4-connected path reaches from beyond the box without crossing the
  // outline; what stays unmarked or outline is the loop's region. Pixels
  // beyond the raster count as beyond the box. Returns the box, clipped.
  PixelBox measure(const VyxPolyLoop2D* loop) {
    const RasterTarget loopTarget{_loop.data(), _width, _height};
    const PixelBox unclipped = drawLoop(loop, _mapping, loopTarget, kOutline);
    if (unclipped.empty()) return unclipped;
    const PixelBox box = unclipped.clippedTo(_width, _height);
    if (box.empty()) return box;
    forEach(box, [&](size_t i) {
      if (_loop[i] == kOutline) _outline[i] = 1;
    });
    _stack.clear();
    auto seed = [&](int column, int row) {
      const size_t i = index(column, row);
      if (_loop[i] != kUnmarked) return;
      _loop[i] = kOutside;
      _stack.push_back(i);
    };
    for (int column = box.firstColumn; column <= box.lastColumn; ++column) {
      seed(column, box.firstRow);
      seed(column, box.lastRow);
    }
    for (int row = box.firstRow; row <= box.lastRow; ++row) {
      seed(box.firstColumn, row);
      seed(box.lastColumn, row);
    }
    while (!_stack.empty()) {
      const size_t i = _stack.back();
      _stack.pop_back();
      const int column = static_cast<int>(i % _width);
      const int row = static_cast<int>(i / _width);
      if (column > box.firstColumn) seed(column - 1, row);
      if (column < box.lastColumn) seed(column + 1, row);
      if (row > box.firstRow) seed(column, row - 1);
      if (row < box.lastRow) seed(column, row + 1);
    }
    return box;
  }

  void release(const PixelBox& box) {
    forEach(box, [&](size_t i) { _loop[i] = kUnmarked; });
  }

  const SectionMapping& _mapping;
  const RasterTarget& _target;
  int _width;
  int _height;
  std::vector<unsigned int> _loop;
  std::vector<unsigned char> _face;      // the face's material so far; at the end, what the corner reaches
  std::vector<unsigned char> _material;  // the section's
  std::vector<unsigned char> _outline;   // every loop's outline pixels
  std::vector<size_t> _stack;
};

}  // namespace

void redrawAsRegions(const VyxPolyPolygon2D& polygon, const SectionMapping& mapping, const RasterTarget& target) {
  RegionPainter painter(mapping, target);
  VyxPolyFaceIter2D faces(polygon, 1);
  while (const VyxPolyFace2D* face = faces.Next()) painter.addFace(face);
  painter.paint();
}

void keepRegionRepaint(const VyxPolyPolygon2D& polygon, const SectionMapping& mapping, const RasterTarget& target,
                       RegionRepaint& repaint) {
  const size_t count = static_cast<size_t>(target.width) * static_cast<size_t>(target.height);
  std::vector<unsigned int> regions(target.pixels, target.pixels + count);
  redrawAsRegions(polygon, mapping, RasterTarget{regions.data(), target.width, target.height});
  if (repaint.kept.size() < count) {
    repaint.kept.resize(count, 0);
    repaint.drawn.resize(count, 0);
    repaint.region.resize(count, 0);
  }
  for (size_t i = 0; i < count; ++i) {
    if (regions[i] == target.pixels[i]) continue;
    repaint.kept[i] = 1;
    repaint.drawn[i] = target.pixels[i];
    repaint.region[i] = regions[i];
  }
}

void applyRegionRepaint(const RegionRepaint& repaint, unsigned int* pixels, size_t count) {
  count = std::min(count, repaint.kept.size());
  for (size_t i = 0; i < count; ++i)
    if (repaint.kept[i] && pixels[i] == repaint.drawn[i]) pixels[i] = repaint.region[i];
}

}  // namespace plm_profile
