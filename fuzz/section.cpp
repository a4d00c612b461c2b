// Builds an arbitrary planar polygon from the fuzz bytes and runs the section
// path on it: Reframe, drawContourInImage, fillSection, isItACircle, and a
// copy of the profile. Coordinates include NaN, infinities, huge and tiny
// values; faces and loops may be empty; loops may hold 0, 1, 2 or tens of
// thousands of vertices and cross themselves.
//
// Checked: the raster keeps its size and only ever holds the five colour
// words; drawing and filling leave the box alone; drawing twice is drawing
// once; the fill paints exactly what the defining sequence of stack walks
// paints (and so do both vector forms of the run fill, when the walks never
// fill their stack); after
// filling no outline colour is left; a rejected circle leaves the centre
// untouched and the radius 0, an accepted one has a finite positive radius;
// the circle fit of every loop gives finite numbers or no fit.
#include <cfloat>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <vector>

#include "ContourRaster.h"
#include "FuzzSupport.h"
#include "PLMCircleFit.h"
#include "PLMImageProfile.h"
#include "SectionFill.h"
#include "SectionRegions.h"
#include "VyxMathPoint2D.h"
#include "VyxPolyPolygon2D.h"

namespace {

constexpr unsigned int kGrey = 0xFFCCCCCCu;
constexpr unsigned int kRed = 0xFF0000FFu;
constexpr unsigned int kGreen = 0xFF00FF00u;
constexpr unsigned int kBlack = 0xFF000000u;
constexpr unsigned int kWhite = 0xFFFFFFFFu;
constexpr int kCanvasSide = 200;
constexpr int kCanvasPixels = kCanvasSide * kCanvasSide;
// Keeps one input fast while still reaching every working-array limit.
constexpr size_t kMaxVertices = 40000;
constexpr double kPi = 3.14159265358979323846;

const double kSpecialCoordinates[] = {0.0,
                                      -0.0,
                                      1.0,
                                      -1.0,
                                      0.5,
                                      10.0,
                                      1e-300,
                                      -1e-300,
                                      5e-324,
                                      DBL_MIN,
                                      1e300,
                                      -1e300,
                                      DBL_MAX,
                                      -DBL_MAX,
                                      std::numeric_limits<double>::infinity(),
                                      -std::numeric_limits<double>::infinity(),
                                      std::numeric_limits<double>::quiet_NaN(),
                                      1000000.0,
                                      -1000000.0,
                                      999999.5,
                                      1000000.5,
                                      2000000.0,
                                      1e-7};
const size_t kBulkLoopSizes[] = {0,  1,  2,  3,   6,   7,     13,    14,    20,    21,
                                 27, 28, 64, 188, 190, 19998, 19999, 20000, 20001, 30000};

class PolygonBuilder {
 public:
  explicit PolygonBuilder(VyxPolyPolygon2D& polygon) : _polygon(polygon) {}

  void face() {
    _face = _polygon.AddFace();
    _loop = nullptr;
  }
  void loop() {
    if (!_face) face();
    _loop = _polygon.AddLoop(_face);
  }
  void vertex(double x, double y) {
    if (_vertices >= kMaxVertices) return;
    if (!_loop) loop();
    _polygon.AddVertex(_loop, VyxMathPoint2D(x, y));
    _last = VyxMathPoint2D(x, y);
    ++_vertices;
  }
  const VyxMathPoint2D& last() const { return _last; }

 private:
  VyxPolyPolygon2D& _polygon;
  VyxPolyFace2D* _face = nullptr;
  VyxPolyLoop2D* _loop = nullptr;
  VyxMathPoint2D _last;
  size_t _vertices = 0;
};

double coordinate(plm_fuzz::FuzzInput& input) {
  const uint8_t selector = input.byte();
  switch (selector % 4) {
    case 0:
      return input.pick(kSpecialCoordinates);
    case 1:
      return input.rawDouble();
    default:
      return static_cast<double>(static_cast<int8_t>(input.byte()));
  }
}

// A loop of many vertices in one step: a sampled circle (the circle test's
// favourite), a zigzag that crosses itself, or one point repeated.
void bulkLoop(plm_fuzz::FuzzInput& input, PolygonBuilder& builder) {
  const size_t count = input.pick(kBulkLoopSizes);
  const uint8_t shape = input.byte() % 3;
  const double cx = coordinate(input);
  const double cy = coordinate(input);
  const double radius = coordinate(input);
  builder.loop();
  for (size_t i = 0; i < count; ++i) {
    const double angle = 2.0 * kPi * static_cast<double>(i) / static_cast<double>(count);
    switch (shape) {
      case 0:
        builder.vertex(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
        break;
      case 1:
        builder.vertex(cx + radius * static_cast<double>(i % 7), cy + radius * static_cast<double>((i * 3) % 5));
        break;
      default:
        builder.vertex(cx, cy);
        break;
    }
  }
}

void buildPolygon(plm_fuzz::FuzzInput& input, VyxPolyPolygon2D& polygon) {
  PolygonBuilder builder(polygon);
  while (!input.exhausted()) {
    switch (input.byte() % 8) {
      case 0:
        builder.face();
        break;
      case 1:
        builder.loop();
        break;
      case 2: {
        const double x = coordinate(input);
        builder.vertex(x, coordinate(input));
        break;
      }
      case 3:
        builder.vertex(builder.last().x, builder.last().y);
        break;
      case 4: {
        const double dx = static_cast<int8_t>(input.byte()) / 16.0;
        const double dy = static_cast<int8_t>(input.byte()) / 16.0;
        builder.vertex(builder.last().x + dx, builder.last().y + dy);
        break;
      }
      case 5:
        bulkLoop(input, builder);
        break;
      default: {
        const double x = static_cast<int8_t>(input.byte());
        builder.vertex(x, static_cast<int8_t>(input.byte()));
        break;
      }
    }
  }
}

bool isCanvasColour(unsigned int word) {
  return word == kGrey || word == kRed || word == kGreen || word == kBlack || word == kWhite;
}

bool sameBox(const PLMImageProfile& a, const PLMImageProfile& b) {
  auto same = [](double x, double y) { return std::memcmp(&x, &y, sizeof x) == 0; };
  return same(a._XMin, b._XMin) && same(a._YMin, b._YMin) && same(a._XMax, b._XMax) && same(a._YMax, b._YMax);
}

void checkCanvas(const PLMImageProfile& profile, bool filled) {
  PLM_FUZZ_CHECK(profile._Width == kCanvasSide && profile._Height == kCanvasSide);
  PLM_FUZZ_CHECK(profile._Pixels != nullptr);
  for (int i = 0; i < kCanvasPixels; ++i) {
    const unsigned int word = profile._Pixels[i];
    PLM_FUZZ_CHECK(isCanvasColour(word));
    if (filled) PLM_FUZZ_CHECK(word != kRed && word != kGreen);
  }
}

void checkRunFills(const std::vector<unsigned int>& drawn, const std::vector<unsigned int>& wanted) {
  for (plm_profile::FillVectors vectors : {plm_profile::FillVectors::Widest, plm_profile::FillVectors::Baseline}) {
    std::vector<unsigned int> pixels = drawn;
    plm_profile::fillSectionByRuns(pixels.data(), kCanvasSide, kCanvasSide, vectors);
    PLM_FUZZ_CHECK(pixels == wanted);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  plm_fuzz::FuzzInput input(data, size);
  const uint8_t mode = input.byte();
  VyxPolyPolygon2D polygon;
  buildPolygon(input, polygon);

  PLMImageProfile profile;
  // Drawing without framing (or framing twice) is allowed and must stay safe.
  if (!(mode & 1)) profile.Reframe(polygon);
  if (mode & 2) profile.Reframe(polygon);
  PLMImageProfile framed;
  framed = profile;
  profile.drawContourInImage(polygon);
  PLM_FUZZ_CHECK(sameBox(profile, framed));
  checkCanvas(profile, false);
  const std::vector<unsigned int> drawn(profile._Pixels, profile._Pixels + kCanvasPixels);
  // Drawing again changes nothing, also where holes touch their outline.
  profile.drawContourInImage(polygon);
  PLM_FUZZ_CHECK(std::memcmp(profile._Pixels, drawn.data(), sizeof(unsigned int) * kCanvasPixels) == 0);
  // The fill starts from the drawn outlines with the regions of touching
  // holes painted over them.
  std::vector<unsigned int> start = drawn;
  plm_profile::RegionRepaint repaint;
  if (plm_profile::outlinesTouch(start.data(), kCanvasSide, kCanvasSide,
                                 plm_profile::PixelBox{0, 0, kCanvasSide - 1, kCanvasSide - 1}))
    plm_profile::keepRegionRepaint(
        polygon,
        plm_profile::mappingForBox(framed._XMin, framed._YMin, framed._XMax, framed._YMax, kCanvasSide, kCanvasSide),
        plm_profile::RasterTarget{start.data(), kCanvasSide, kCanvasSide}, repaint);
  plm_profile::applyRegionRepaint(repaint, start.data(), start.size());
  std::vector<unsigned int> wanted = start;
  const bool stackFilled = plm_profile::fillSectionByStackWalks(wanted.data(), kCanvasSide, kCanvasSide);
  if (!stackFilled) checkRunFills(start, wanted);
  profile.fillSection();
  PLM_FUZZ_CHECK(std::memcmp(profile._Pixels, wanted.data(), sizeof(unsigned int) * kCanvasPixels) == 0);
  PLM_FUZZ_CHECK(sameBox(profile, framed));
  checkCanvas(profile, true);

  const PLMImageProfile copy(profile);
  PLM_FUZZ_CHECK(std::memcmp(copy._Pixels, profile._Pixels, sizeof(unsigned int) * kCanvasPixels) == 0);

  const VyxMathPoint2D sentinel(-123.25, 456.5);
  VyxMathPoint2D centre = sentinel;
  double radius = -1.0;
  const bool circle = profile.isItACircle(polygon, centre, radius);
  if (circle) {
    PLM_FUZZ_CHECK(std::isfinite(radius) && radius > 0.0);
  } else {
    PLM_FUZZ_CHECK(radius == 0.0);
    PLM_FUZZ_CHECK(centre.x == sentinel.x && centre.y == sentinel.y);
  }

  // The circle fit of every loop: an answer of finite numbers, or none.
  VyxPolyFaceIter2D faces(polygon, 1);
  while (const VyxPolyFace2D* face = faces.Next()) {
    VyxPolyFaceLoopIter2D loops(face);
    while (const VyxPolyLoop2D* loop = loops.Next()) {
      const PLMCircleFit fit = PLMFitCircleToLoop(loop);
      PLM_FUZZ_CHECK(!fit.circle || fit.fitted);
      if (!fit.fitted) continue;
      PLM_FUZZ_CHECK(std::isfinite(fit.radius) && fit.radius > 0.0);
      PLM_FUZZ_CHECK(std::isfinite(fit.centre.x) && std::isfinite(fit.centre.y));
      PLM_FUZZ_CHECK(fit.deviation >= 0.0 && !std::isnan(fit.deviation));
      PLM_FUZZ_CHECK(fit.circle == (fit.deviation <= PLM_CIRCLE_TOLERANCE && (fit.turns == 1 || fit.turns == -1)));
    }
  }
  return 0;
}
