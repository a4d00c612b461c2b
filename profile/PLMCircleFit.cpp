// The circle fitted to a loop: an algebraic start, then least squares of
// the vertices' distances to the circle, then the test of every vertex and
// edge midpoint against the fitted radius.
#include "PLMCircleFit.h"

#include <cmath>
#include <utility>
#include <vector>

namespace {

// Steps of the geometric fit. Started from the algebraic fit, a loop that is
// a circle converges in two or three; the bound only stops a loop that is
// far from any circle from taking long.
constexpr int kMostSteps = 40;
// A step that moves the centre and radius by less than this share of the
// radius changes no answer.
constexpr double kSmallestStep = 1e-14;
// Pivots below this, on coordinates scaled to the unit disc, mean the
// vertices lie on one line (or at one point).
constexpr double kSmallestPivot = 1e-13;

struct Circle {
  double x = 0.0;
  double y = 0.0;
  double r = 0.0;
};

struct Point {
  double x;
  double y;
};

// Solves the 3 x 3 system m v = b in place by elimination with partial
// pivoting; false when a pivot is negligible beside the largest entry.
bool solve3(double m[3][3], double b[3], double v[3]) {
  double largest = 0.0;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) largest = std::fmax(largest, std::fabs(m[i][j]));
  if (!(largest > 0.0)) return false;
  for (int column = 0; column < 3; ++column) {
    int pivot = column;
    for (int row = column + 1; row < 3; ++row)
      if (std::fabs(m[row][column]) > std::fabs(m[pivot][column])) pivot = row;
    if (!(std::fabs(m[pivot][column]) > kSmallestPivot * largest)) return false;
    if (pivot != column) {
      for (int j = 0; j < 3; ++j) std::swap(m[pivot][j], m[column][j]);
      std::swap(b[pivot], b[column]);
    }
    for (int row = column + 1; row < 3; ++row) {
      const double factor = m[row][column] / m[column][column];
      for (int j = column; j < 3; ++j) m[row][j] -= factor * m[column][j];
      b[row] -= factor * b[column];
    }
  }
  for (int row = 2; row >= 0; --row) {
    double sum = b[row];
    for (int j = row + 1; j < 3; ++j) sum -= m[row][j] * v[j];
    v[row] = sum / m[row][row];
  }
  return true;
}

// The circle x^2 + y^2 + D x + E y + F = 0 whose left side is smallest in
// least squares over the points. Biased towards small circles on short arcs,
// which a closed loop is not; exact for points on a circle.
bool algebraicFit(const std::vector<Point>& points, Circle& circle) {
  double m[3][3] = {};
  double b[3] = {};
  for (const Point& p : points) {
    const double z = p.x * p.x + p.y * p.y;
    const double row[3] = {p.x, p.y, 1.0};
    for (int i = 0; i < 3; ++i) {
      for (int j = 0; j < 3; ++j) m[i][j] += row[i] * row[j];
      b[i] -= row[i] * z;
    }
  }
  double v[3];
  if (!solve3(m, b, v)) return false;
  circle.x = -0.5 * v[0];
  circle.y = -0.5 * v[1];
  const double squared = circle.x * circle.x + circle.y * circle.y - v[2];
  if (!(squared > 0.0)) return false;
  circle.r = std::sqrt(squared);
  return std::isfinite(circle.r);
}

double squaredResiduals(const std::vector<Point>& points, const Circle& circle) {
  double sum = 0.0;
  for (const Point& p : points) {
    const double d = std::hypot(p.x - circle.x, p.y - circle.y) - circle.r;
    sum += d * d;
  }
  return sum;
}

// Levenberg-Marquardt on the residuals |p - c| - r.
void geometricFit(const std::vector<Point>& points, Circle& circle) {
  double cost = squaredResiduals(points, circle);
  double damping = 1e-3;
  for (int step = 0; step < kMostSteps && cost > 0.0; ++step) {
    double normal[3][3] = {};
    double gradient[3] = {};
    for (const Point& p : points) {
      const double dx = p.x - circle.x;
      const double dy = p.y - circle.y;
      const double distance = std::hypot(dx, dy);
      const double residual = distance - circle.r;
      const double row[3] = {distance > 0.0 ? -dx / distance : 0.0, distance > 0.0 ? -dy / distance : 0.0, -1.0};
      for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) normal[i][j] += row[i] * row[j];
        gradient[i] -= row[i] * residual;
      }
    }
    bool improved = false;
    double change = 0.0;
    while (!improved && damping < 1e12) {
      double m[3][3];
      double b[3] = {gradient[0], gradient[1], gradient[2]};
      for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) m[i][j] = normal[i][j] + (i == j ? damping * normal[i][i] : 0.0);
      double delta[3];
      if (!solve3(m, b, delta)) return;
      const Circle next{circle.x + delta[0], circle.y + delta[1], circle.r + delta[2]};
      const double nextCost = squaredResiduals(points, next);
      if (next.r > 0.0 && nextCost <= cost) {
        change = std::fabs(delta[0]) + std::fabs(delta[1]) + std::fabs(delta[2]);
        circle = next;
        cost = nextCost;
        damping *= 0.1;
        improved = true;
      } else {
        damping *= 10.0;
      }
    }
    if (!improved || change <= kSmallestStep * circle.r) return;
  }
}

// How many times the loop winds around the centre: a sliver lying along an
// arc (a thin wall cut lengthwise) has all its vertices and midpoints on the
// circle and winds 0 times, a star or a loop run twice more than once.
long turnsAround(const std::vector<Point>& points, const Circle& circle) {
  double angle = 0.0;
  for (size_t i = 0; i < points.size(); ++i) {
    const Point& p = points[i];
    const Point& q = points[(i + 1) % points.size()];
    const double px = p.x - circle.x, py = p.y - circle.y, qx = q.x - circle.x, qy = q.y - circle.y;
    angle += std::atan2(px * qy - py * qx, px * qx + py * qy);
  }
  return std::lround(angle / (2.0 * 3.14159265358979323846));
}

double relativeDeviation(const Point& p, const Circle& circle) {
  return std::fabs(std::hypot(p.x - circle.x, p.y - circle.y) - circle.r) / circle.r;
}

}  // namespace

PLMCircleFit PLMFitCircle(const VyxMathPoint2D* points, size_t count, double tolerance) {
  PLMCircleFit fit;
  if (!points) return fit;
  if (count >= 2 && points[0].x == points[count - 1].x && points[0].y == points[count - 1].y) --count;
  if (count < 3) return fit;
  // Centred on the mean and scaled to the unit disc, so that a small circle
  // far from the origin keeps its digits and the pivots' bound has a scale.
  double meanX = 0.0;
  double meanY = 0.0;
  for (size_t i = 0; i < count; ++i) {
    if (!std::isfinite(points[i].x) || !std::isfinite(points[i].y)) return fit;
    meanX += points[i].x / static_cast<double>(count);
    meanY += points[i].y / static_cast<double>(count);
  }
  double scale = 0.0;
  for (size_t i = 0; i < count; ++i) scale = std::fmax(scale, std::hypot(points[i].x - meanX, points[i].y - meanY));
  if (!(scale > 0.0) || !std::isfinite(scale)) return fit;
  std::vector<Point> scaled(count);
  for (size_t i = 0; i < count; ++i) scaled[i] = {(points[i].x - meanX) / scale, (points[i].y - meanY) / scale};

  Circle circle;
  if (!algebraicFit(scaled, circle)) return fit;
  geometricFit(scaled, circle);
  if (!(circle.r > 0.0) || !std::isfinite(circle.r)) return fit;

  double deviation = 0.0;
  for (size_t i = 0; i < count; ++i) {
    const Point& p = scaled[i];
    const Point& q = scaled[(i + 1) % count];
    deviation = std::fmax(deviation, relativeDeviation(p, circle));
    deviation = std::fmax(deviation, relativeDeviation(Point{0.5 * (p.x + q.x), 0.5 * (p.y + q.y)}, circle));
  }
  // Near the limits of double the circle may lie beyond them.
  const VyxMathPoint2D centre(meanX + circle.x * scale, meanY + circle.y * scale);
  const double radius = circle.r * scale;
  if (!std::isfinite(centre.x) || !std::isfinite(centre.y) || !std::isfinite(radius) || !(radius > 0.0)) return fit;
  fit.fitted = true;
  fit.centre = centre;
  fit.radius = radius;
  fit.deviation = deviation;
  fit.turns = turnsAround(scaled, circle);
  fit.circle = tolerance > 0.0 && deviation <= tolerance && (fit.turns == 1 || fit.turns == -1);
  return fit;
}

PLMCircleFit PLMFitCircleToLoop(const VyxPolyLoop2D* loop, double tolerance) {
  std::vector<VyxMathPoint2D> points;
  if (loop) {
    VyxPolyLoopBarIter2D bars(loop);
    const VyxPolyVertex2D* vertex = nullptr;
    while (bars.Next(vertex) && vertex) {
      VyxMathPoint2D position;
      VyxPolyPolygonTools2D::GetVertexPosition(vertex, position);
      points.push_back(position);
    }
  }
  return PLMFitCircle(points.data(), points.size(), tolerance);
}
