// The circle fitted to a whole loop, and its acceptance test.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>

#include "PLMCircleFit.h"
#include "SectionFixtures.h"

using namespace plm_test;

namespace {

// Coordinates as a file with six significant digits holds them.
Points roundedToSixDigits(Points points) {
  for (VyxMathPoint2D& p : points) {
    char text[64];
    std::snprintf(text, sizeof text, "%.6g %.6g", p.x, p.y);
    std::sscanf(text, "%lf %lf", &p.x, &p.y);
  }
  return points;
}

Points onCircleAt(const std::vector<double>& angles, double cx, double cy, double radius) {
  Points points;
  for (double angle : angles) points.emplace_back(cx + radius * std::cos(angle), cy + radius * std::sin(angle));
  return points;
}

// Angles in [0, 2 pi), increasing, with gaps between 2 and 14 degrees.
std::vector<double> unevenAngles() {
  std::vector<double> angles;
  unsigned int state = 12345;
  double angle = 0.3;
  while (angle < 0.3 + 2 * kPi - 0.25) {
    angles.push_back(angle);
    state = state * 1103515245u + 12345u;
    angle += (2.0 + 12.0 * ((state >> 16) % 1000) / 1000.0) * kPi / 180.0;
  }
  return angles;
}

// A 64-gon of radius 2.5 around (cx, cy) cut by the line y = cy + 2: the
// flat of a motor shaft, its two ends on the circle.
Points dFlatShaft(double cx, double cy) {
  Points points;
  const double flat = 2.0, radius = 2.5;
  const double half = std::sqrt(radius * radius - flat * flat);
  bool flatAdded = false;
  for (const VyxMathPoint2D& p : regularPolygon(64, cx, cy, radius)) {
    if (p.y - cy <= flat) {
      points.push_back(p);
    } else if (!flatAdded) {
      points.emplace_back(cx + half, cy + flat);
      points.emplace_back(cx - half, cy + flat);
      flatAdded = true;
    }
  }
  return points;
}

// A 96-gon of radius 10 with a keyway 3 wide and 1.5 deep at angle 0:
// the circle counter-clockwise from above the slot, then the slot.
Points keyedShaft() {
  Points points;
  const double radius = 10.0, halfWidth = 1.5, depth = 1.5;
  const double edge = std::sqrt(radius * radius - halfWidth * halfWidth);
  for (const VyxMathPoint2D& p : regularPolygon(96, 0, 0, radius))
    if (!(p.x > 0 && std::fabs(p.y) < halfWidth)) points.push_back(p);
  std::rotate(points.begin(),
              std::find_if(points.begin(), points.end(), [](const VyxMathPoint2D& p) { return p.y > 0; }),
              points.end());
  for (const VyxMathPoint2D& p :
       Points{{edge, -halfWidth}, {radius - depth, -halfWidth}, {radius - depth, halfWidth}, {edge, halfWidth}})
    points.push_back(p);
  return points;
}

// A 20 x 10 rectangle with corners rounded at radius 2, eight vertices a
// fillet, starting on the first fillet.
Points roundedRectangle() {
  Points points;
  const double cx[] = {8, -8, -8, 8}, cy[] = {3, 3, -3, -3};
  for (int corner = 0; corner < 4; ++corner)
    for (int k = 0; k <= 8; ++k) {
      const double angle = kPi / 2 * corner + kPi / 2 * k / 8;
      points.emplace_back(cx[corner] + 2 * std::cos(angle), cy[corner] + 2 * std::sin(angle));
    }
  return points;
}

// A wall a ten-thousandth of the radius thick, cut lengthwise: every vertex
// and midpoint on the circle, and the loop does not go round its centre.
Points crescent() {
  Points points;
  for (int i = 0; i <= 20; ++i)
    points.emplace_back(100 * std::cos((i - 10) * kPi / 180), 100 * std::sin((i - 10) * kPi / 180));
  for (int i = 20; i >= 0; --i)
    points.emplace_back(99.99 * std::cos((i - 10) * kPi / 180), 99.99 * std::sin((i - 10) * kPi / 180));
  return points;
}

// 64 points of a circle taken two steps at a time: round twice.
Points twiceRound() {
  const Points circle = regularPolygon(63, 0, 0, 10);
  Points points;
  for (int i = 0; i < 63; ++i) points.push_back(circle[(2 * i) % 63]);
  return points;
}

Points ellipse(double cx, double cy, double a, double ratio, int count) {
  Points points;
  for (int i = 0; i < count; ++i) {
    const double angle = 2.0 * kPi * i / count;
    points.emplace_back(cx + a * std::cos(angle), cy + a * ratio * std::sin(angle));
  }
  return points;
}

TEST(CircleFit, OutlinesOfRealParts) {
  struct Case {
    std::string name;
    Points points;
    bool circle;
    double cx, cy, radius;  // of the circle drawn, when the outline is one
  };
  const Case kCases[] = {
      {"12-gon: edge midpoints 3.4 % inside", regularPolygon(12, 1, 2, 5), false, 0, 0, 0},
      {"13-gon, six digits", roundedToSixDigits(regularPolygon(13, 12.5, -3.75, 7.3)), true, 12.5, -3.75, 7.3},
      {"16-gon, six digits", roundedToSixDigits(regularPolygon(16, 12.5, -3.75, 7.3)), true, 12.5, -3.75, 7.3},
      {"64-gon, six digits", roundedToSixDigits(regularPolygon(64, 12.5, -3.75, 0.4)), true, 12.5, -3.75, 0.4},
      {"512-gon, six digits", roundedToSixDigits(regularPolygon(512, -150, 80, 2000)), true, -150, 80, 2000},
      {"octagon", regularPolygon(8, 0, 0, 10), false, 0, 0, 0},
      {"square", rectangle(0, 0, 4, 4), false, 0, 0, 0},
      {"unevenly spaced vertices", onCircleAt(unevenAngles(), 40, 30, 6), true, 40, 30, 6},
      {"D-flat shaft", dFlatShaft(1, 1), false, 0, 0, 0},
      {"keyed shaft", keyedShaft(), false, 0, 0, 0},
      {"rounded rectangle starting on a fillet", roundedRectangle(), false, 0, 0, 0},
      {"ellipse 0.9", ellipse(3, 4, 10, 0.9, 64), false, 0, 0, 0},
      {"sliver along an arc", crescent(), false, 0, 0, 0},
      {"round twice", twiceRound(), false, 0, 0, 0},
      {"radius 1e-3 far from the origin", regularPolygon(48, 1e6, -1e6, 1e-3), true, 1e6, -1e6, 1e-3},
      {"radius 1e6 off the origin", regularPolygon(48, 3e6, -2e6, 1e6), true, 3e6, -2e6, 1e6},
  };
  for (const Case& c : kCases) {
    const PLMCircleFit fit = PLMFitCircle(c.points.data(), c.points.size());
    EXPECT_TRUE(fit.fitted) << c.name;
    EXPECT_EQ(fit.circle, c.circle) << c.name << ", deviation " << fit.deviation;
    if (!c.circle) continue;
    EXPECT_LE(fit.centre.DistanceTo(VyxMathPoint2D(c.cx, c.cy)), 1e-3 * c.radius) << c.name;
    EXPECT_NEAR(fit.radius, c.radius, 1e-3 * c.radius) << c.name;
  }

  // The whole loop counts, wherever it starts and however it closes.
  Points flat = dFlatShaft(0, 0);
  std::rotate(flat.begin(), flat.begin() + 20, flat.end());
  EXPECT_FALSE(PLMFitCircle(flat.data(), flat.size()).circle);
  Points closed = regularPolygon(16, 0, 0, 1);
  closed.push_back(closed.front());
  EXPECT_TRUE(PLMFitCircle(closed.data(), closed.size()).circle);
  std::reverse(closed.begin(), closed.end());
  EXPECT_EQ(PLMFitCircle(closed.data(), closed.size()).turns, -1) << "a hole's way round";
  EXPECT_TRUE(PLMFitCircle(closed.data(), closed.size()).circle);
  const Points twice = twiceRound();
  EXPECT_EQ(PLMFitCircle(twice.data(), twice.size()).turns, 2);
  EXPECT_LT(PLMFitCircle(twice.data(), twice.size()).deviation, 0.03);
}

TEST(CircleFit, EllipseCloseToACircleIsOneAroundItsCentre) {
  const Points points = ellipse(3, 4, 10, 0.97, 64);
  const PLMCircleFit fit = PLMFitCircle(points.data(), points.size());
  EXPECT_TRUE(fit.circle) << fit.deviation;
  EXPECT_LE(fit.centre.DistanceTo(VyxMathPoint2D(3, 4)), 1e-3 * 10);
  EXPECT_GT(fit.radius, 9.7);
  EXPECT_LT(fit.radius, 10.0);
  EXPECT_NEAR(fit.deviation, 0.015, 0.002);
}

TEST(CircleFit, ToleranceDecides) {
  const Points dodecagon = regularPolygon(12, 0, 0, 5);
  EXPECT_NEAR(PLMFitCircle(dodecagon.data(), dodecagon.size()).deviation, 1 - std::cos(kPi / 12), 1e-9);
  EXPECT_TRUE(PLMFitCircle(dodecagon.data(), dodecagon.size(), 0.035).circle);
  EXPECT_FALSE(PLMFitCircle(dodecagon.data(), dodecagon.size(), 0.0).circle);
  EXPECT_FALSE(PLMFitCircle(dodecagon.data(), dodecagon.size(), std::numeric_limits<double>::quiet_NaN()).circle);
}

TEST(CircleFit, NothingToFit) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const Points kCases[] = {
      {},
      {{1, 1}},
      {{1, 1}, {2, 2}},
      {{1, 1}, {2, 2}, {1, 1}},
      {{0, 0}, {1, 1}, {2, 2}, {3, 3}},  // on one line
      {{5, 5}, {5, 5}, {5, 5}},
      {{0, 0}, {1, 0}, {nan, 1}},
      {{0, 0}, {1, 0}, {0, std::numeric_limits<double>::infinity()}},
  };
  for (const Points& points : kCases) {
    const PLMCircleFit fit = PLMFitCircle(points.data(), points.size());
    EXPECT_FALSE(fit.fitted) << points.size();
    EXPECT_FALSE(fit.circle) << points.size();
  }
  EXPECT_FALSE(PLMFitCircleToLoop(nullptr).fitted);

  VyxPolyPolygon2D polygon;
  VyxPolyFace2D* face = polygon.AddFace();
  addLoop(polygon, face, rectangle(0, 0, 30, 30));
  const VyxPolyLoop2D* bore = addLoop(polygon, face, regularPolygon(32, 15, 15, 4));
  const PLMCircleFit fit = PLMFitCircleToLoop(bore);
  EXPECT_TRUE(fit.circle);
  EXPECT_NEAR(fit.radius, 4, 1e-9);
}

}  // namespace
