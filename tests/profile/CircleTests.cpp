// Recognition of circular outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "SectionFixtures.h"

using namespace plm_test;
using plm_profile::kGrey;

namespace {

struct Answer {
  bool circle;
  VyxMathPoint2D centre;
  double radius;
};

const VyxMathPoint2D kUntouched(-77, -88);

Answer recognise(const VyxPolyPolygon2D& polygon) {
  const PLMImageProfile profile;
  Answer answer{false, kUntouched, -1};
  answer.circle = profile.isItACircle(polygon, answer.centre, answer.radius);
  return answer;
}

Answer recogniseLoop(const Points& points) {
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), points);
  return recognise(polygon);
}

Points movedOutwards(Points points, int vertex, double factor, double cx, double cy) {
  points[vertex].x = cx + (points[vertex].x - cx) * factor;
  points[vertex].y = cy + (points[vertex].y - cy) * factor;
  return points;
}

Points ellipse(double b) {
  Points points;
  for (int i = 0; i < 64; ++i) {
    const double angle = 2.0 * kPi * i / 64;
    points.emplace_back(3 + 10 * std::cos(angle), 4 + b * std::sin(angle));
  }
  return points;
}

TEST(Circle, OutlinesAcceptedOrRefused) {
  Points scrambledStart = regularPolygon(28, 3, 4, 10);
  for (int i = 0; i < 7; ++i) scrambledStart[i] = VyxMathPoint2D(i * 13.0, -i * 7.0);
  Points scrambledTail = regularPolygon(24, 3, 4, 10);
  for (int i = 21; i < 24; ++i) scrambledTail[i] = VyxMathPoint2D(500, -i);

  struct Case {
    const char* name;
    Points points;
    bool circle;
    double cx, cy, radius;  // when a circle
    double tolerance = 1e-9;  // relative to the radius
  };
  const Case kCases[] = {
      {"28-gon of radius 10 at (3, 4)", regularPolygon(28, 3, 4, 10), true, 3, 4, 10},
      {"21 vertices: one later estimate", regularPolygon(21, 3, 4, 10), true, 3, 4, 10},
      {"20 vertices: reference only", regularPolygon(20, 3, 4, 10), false, 0, 0, 0},
      {"14 vertices: reference only", regularPolygon(14, 3, 4, 10), false, 0, 0, 0},
      {"13 vertices: no estimate", regularPolygon(13, 3, 4, 10), false, 0, 0, 0},
      {"square", rectangle(0, 0, 10, 10), false, 0, 0, 0},
      {"radius 0.5: every |det| too small", regularPolygon(28, 0, 0, 0.5), false, 0, 0, 0},
      {"radius 0.7", regularPolygon(28, 0, 0, 0.7), true, 0, 0, 0.7},
      {"188 vertices: |det| just above 0.1", regularPolygon(188, 0, 0, 10), true, 0, 0, 10},
      {"190 vertices: |det| just below", regularPolygon(190, 0, 0, 10), false, 0, 0, 0},
      {"200 vertices", regularPolygon(200, 0, 0, 10), false, 0, 0, 0},
      {"vertices 0 to 6 are never read", scrambledStart, true, 3, 4, 10},
      {"vertices after the last window are never read", scrambledTail, true, 3, 4, 10},
      {"vertex 17 moved out 4 %: radius test", movedOutwards(regularPolygon(28, 3, 4, 10), 17, 1.04, 3, 4), false,
       0, 0, 0},
      {"vertex 10 moved out 2 %: bad reference", movedOutwards(regularPolygon(28, 3, 4, 10), 10, 1.02, 3, 4), false,
       0, 0, 0},
      {"ellipse b = 10.1", ellipse(10.1), true, 2.97, 4.11, 10.04, 1e-3},
      {"ellipse b = 10.5", ellipse(10.5), false, 0, 0, 0},
      {"radius 1020000", regularPolygon(28, 0, 0, 1020000), true, 0, 0, 1020000},
      {"radius 2000000", regularPolygon(28, 0, 0, 2000000), true, 0, 0, 2000000},
  };
  for (const Case& c : kCases) {
    const Answer answer = recogniseLoop(c.points);
    EXPECT_EQ(answer.circle, c.circle) << c.name;
    if (c.circle) {
      const double tolerance = c.tolerance * c.radius;
      EXPECT_NEAR(answer.centre.x, c.cx, tolerance) << c.name;
      EXPECT_NEAR(answer.centre.y, c.cy, tolerance) << c.name;
      EXPECT_NEAR(answer.radius, c.radius, tolerance) << c.name;
    } else {
      EXPECT_EQ(answer.radius, 0.0) << c.name;
      EXPECT_EQ(answer.centre.x, kUntouched.x) << c.name;
      EXPECT_EQ(answer.centre.y, kUntouched.y) << c.name;
    }
  }
}

TEST(Circle, OnlyTheFirstLoopOfTheFirstFaceCounts) {
  VyxPolyPolygon2D tube;
  VyxPolyFace2D* face = tube.AddFace();
  addLoop(tube, face, regularPolygon(28, 3, 4, 10));
  addLoop(tube, face, rectangle(0, 0, 1, 1));
  addLoop(tube, tube.AddFace(), rectangle(40, 40, 50, 45));
  EXPECT_TRUE(recognise(tube).circle) << "circular outer loop, other loops ignored";

  VyxPolyPolygon2D squareFirst;
  VyxPolyFace2D* square = squareFirst.AddFace();
  addLoop(squareFirst, square, rectangle(-20, -20, 20, 20));
  addLoop(squareFirst, square, regularPolygon(28, 3, 4, 10));
  addLoop(squareFirst, squareFirst.AddFace(), regularPolygon(28, 3, 4, 10));
  EXPECT_FALSE(recognise(squareFirst).circle) << "square outer loop";
}

TEST(Circle, PolygonWithoutFacesIsNoCircle) {
  VyxPolyPolygon2D empty;
  const Answer answer = recognise(empty);
  EXPECT_FALSE(answer.circle);
  EXPECT_EQ(answer.radius, 0.0);
  EXPECT_EQ(answer.centre.x, kUntouched.x);
}

TEST(Circle, RecognitionLeavesTheProfileAlone) {
  PLMImageProfile profile;
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), regularPolygon(28, 3, 4, 10));
  VyxMathPoint2D centre;
  double radius = 0;
  EXPECT_TRUE(profile.isItACircle(polygon, centre, radius));
  EXPECT_EQ(countColour(profile, kGrey), 40000);
  EXPECT_EQ(profile._XMin, 1000000.0);
  EXPECT_EQ(profile._XMax, -1000000.0);
}

}  // namespace
