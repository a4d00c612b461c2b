// Recognising a circular outline from the first loop of the first face.
#include "PLMImageProfile.h"

#include <cmath>
#include <limits>

#include "VyxMathVector2D.h"

namespace {

// Vertices are taken in consecutive windows of this many; the first window
// is skipped, and each later one gives one estimate from its first, middle
// and last vertex.
constexpr int kWindowSize = 7;
constexpr int kWindowMiddle = 3;
constexpr int kWindowLast = 6;
// |det| = |u| |w| sin(turn): at or below this share of |u| |w| the three
// vertices lie too close to a line to place a centre. Relative to the
// window's own size, so the answer does not depend on the polygon's unit; a
// circle of 4000 vertices still turns by 5e-3 per three.
constexpr double kSmallestTurnSine = 1e-9;
// Allowed relative deviation from the reference radius and centre, and the
// allowed spread of the later radii relative to their mean.
constexpr double kTolerance = 0.03;

struct CircleEstimate {
  VyxMathPoint2D centre;
  double radius = 0.0;
};

// Running figures of the estimates after the reference.
struct LaterRadii {
  int count = 0;
  double sum = 0.0;
  // From the infinities, so that radii of any size set them.
  double smallest = std::numeric_limits<double>::infinity();
  double largest = -std::numeric_limits<double>::infinity();

  void add(double radius) {
    ++count;
    sum += radius;
    if (radius < smallest) smallest = radius;
    if (radius > largest) largest = radius;
  }
};

}  // namespace

// The circle through p0, p1 and p2 as the meeting point of the perpendicular
// bisectors of p0p1 and p1p2; false when the three are nearly collinear.
static bool estimateCircle(const VyxMathPoint2D& p0, const VyxMathPoint2D& p1, const VyxMathPoint2D& p2,
                           CircleEstimate& estimate) {
  const VyxMathVector2D u = p1 - p0;
  const VyxMathVector2D w = p2 - p1;
  const double det = u.x * w.y - u.y * w.x;
  if (!(std::fabs(det) > kSmallestTurnSine * u.Norm() * w.Norm())) return false;
  const VyxMathPoint2D m1 = p0 + u * 0.5;
  const VyxMathPoint2D m2 = p1 + w * 0.5;
  const double d1 = m1.x * u.x + m1.y * u.y;
  const double d2 = m2.x * w.x + m2.y * w.y;
  estimate.centre = VyxMathPoint2D((d1 * w.y - d2 * u.y) / det, (d2 * u.x - d1 * w.x) / det);
  estimate.radius = (estimate.centre - p1).Norm();
  return true;
}

static bool agreesWithReference(const CircleEstimate& estimate, const CircleEstimate& reference) {
  if (std::fabs((estimate.radius - reference.radius) / reference.radius) > kTolerance) return false;
  if (reference.centre.DistanceTo(estimate.centre) / reference.radius > kTolerance) return false;
  return true;
}

bool PLMImageProfile::isItACircle(const VyxPolyPolygon2D& polygon, VyxMathPoint2D& centre, double& radius) const {
  radius = 0.0;
  VyxPolyFaceIter2D faces(polygon, 1);
  const VyxPolyFace2D* face = faces.Next();
  if (!face) return false;
  VyxPolyFaceLoopIter2D loops(face);
  VyxPolyLoopBarIter2D bars(loops.Next());

  VyxMathPoint2D window[kWindowSize];
  CircleEstimate reference;  // radius 0: not taken yet
  LaterRadii later;
  const VyxPolyVertex2D* vertex = nullptr;
  for (int k = 0; bars.Next(vertex) && vertex; ++k) {
    if (k < kWindowSize) continue;
    VyxPolyPolygonTools2D::GetVertexPosition(vertex, window[k % kWindowSize]);
    if (k % kWindowSize != kWindowLast) continue;
    CircleEstimate estimate;
    if (!estimateCircle(window[0], window[kWindowMiddle], window[kWindowLast], estimate)) continue;
    if (reference.radius == 0.0) {
      reference = estimate;
      continue;
    }
    if (!agreesWithReference(estimate, reference)) return false;
    later.add(estimate.radius);
  }

  if (later.count < 1) return false;
  const double mean = later.sum / later.count;
  if (!((later.largest - later.smallest) / mean < kTolerance)) return false;
  centre = reference.centre;
  radius = mean;
  return true;
}
