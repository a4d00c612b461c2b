// Recognition of circular outlines.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>

#include "SectionFixtures.h"

using namespace plm_test;
using plm_profile::kGrey;

namespace {

// Checks which outlines PLMImageProfile::isItACircle takes for circles and what centre and radius
// it then reports. Small generators build vertex lists, recogniseLoop turns one list into the
// first loop of the first face, and recognise runs the call on a fresh profile and packs the
// outputs into an Answer. The outputs start from values that no accepted circle here has, so a
// test can tell an output that was written from one left alone. The tests share only constants and
// can run in any order.
struct Answer {
  bool circle;
  VyxMathPoint2D centre;
  double radius;
};

// Starting centre for recognise. It must stay different from the expected centres, or an untouched
// centre would pass for a reported one.
const VyxMathPoint2D kUntouched(-77, -88);

Answer recognise(const VyxPolyPolygon2D& polygon) {
  // Being const, this compiles only while isItACircle is a const member.
  const PLMImageProfile profile;
  // The radius starts at -1 rather than 0 because a refusal is expected to write 0; starting at 0
  // would hide a missing write.
  Answer answer{false, kUntouched, -1};
  answer.circle = profile.isItACircle(polygon, answer.centre, answer.radius);
  return answer;
}

Answer recogniseLoop(const Points& points) {
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), points);
  return recognise(polygon);
}

// Scales the vertex's distance from (cx, cy): factor 1.04 on a radius of 10 puts it at 10.4. The
// list is taken by value, so the caller's copy keeps its shape; vertex must be a valid index.
Points movedOutwards(Points points, int vertex, double factor, double cx, double cy) {
  points[vertex].x = cx + (points[vertex].x - cx) * factor;
  points[vertex].y = cy + (points[vertex].y - cy) * factor;
  return points;
}

// 64 vertices around (3, 4) with a half axis of 10 along x and b along y, so b = 10 would be a
// true circle and b = 10.5 is 5 % off.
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
  // Puts the first seven vertices on a straight line far from the circle's shape, from (0, 0) to
  // (78, -42); reading them would spoil an estimate.
  for (int i = 0; i < 7; ++i) scrambledStart[i] = VyxMathPoint2D(i * 13.0, -i * 7.0);
  Points scrambledTail = regularPolygon(24, 3, 4, 10);
  for (int i = 21; i < 24; ++i) scrambledTail[i] = VyxMathPoint2D(500, -i);

  struct Case {
    const char* name;
    Points points;
    bool circle;
    // Compared only in rows that expect a circle; the zeros in the other rows are fillers.
    double cx, cy, radius;    // when a circle
    double tolerance = 1e-9;  // relative to the radius
  };
  // The vertex counts fit blocks of seven that begin at vertex 7: 7 to 13 give the reference, 14
  // to 20 the first later estimate. Hence 13 vertices give nothing, 14 to 20 only a reference, and
  // 21 are the fewest accepted. Vertex 10 therefore disturbs the reference and vertex 17 a later
  // estimate, and with 24 vertices the last three belong to no full block.
  const Case kCases[] = {
      {"28-gon of radius 10 at (3, 4)", regularPolygon(28, 3, 4, 10), true, 3, 4, 10},
      {"21 vertices: one later estimate", regularPolygon(21, 3, 4, 10), true, 3, 4, 10},
      {"20 vertices: reference only", regularPolygon(20, 3, 4, 10), false, 0, 0, 0},
      {"14 vertices: reference only", regularPolygon(14, 3, 4, 10), false, 0, 0, 0},
      {"13 vertices: no estimate", regularPolygon(13, 3, 4, 10), false, 0, 0, 0},
      {"square", rectangle(0, 0, 10, 10), false, 0, 0, 0},
      // Windows are measured against their own size: neither a small radius
      // nor fine sampling leaves them without an estimate.
      {"radius 0.5", regularPolygon(28, 0, 0, 0.5), true, 0, 0, 0.5},
      {"radius 0.7", regularPolygon(28, 0, 0, 0.7), true, 0, 0, 0.7},
      {"188 vertices", regularPolygon(188, 0, 0, 10), true, 0, 0, 10},
      {"190 vertices", regularPolygon(190, 0, 0, 10), true, 0, 0, 10},
      {"200 vertices", regularPolygon(200, 0, 0, 10), true, 0, 0, 10},
      {"collinear windows give no estimate",
       Points{{0, 0},  {1, 0},  {2, 0},  {3, 0},  {4, 0},  {5, 0},  {6, 0},  {7, 0},
              {8, 0},  {9, 0},  {10, 0}, {11, 0}, {12, 0}, {13, 0}, {14, 0}, {15, 0},
              {16, 0}, {17, 0}, {18, 0}, {19, 0}, {20, 0}, {21, 0}, {22, 0}},
       false, 0, 0, 0},
      {"vertices 0 to 6 are never read", scrambledStart, true, 3, 4, 10},
      {"vertices after the last window are never read", scrambledTail, true, 3, 4, 10},
      {"vertex 17 moved out 4 %: radius test", movedOutwards(regularPolygon(28, 3, 4, 10), 17, 1.04, 3, 4), false, 0, 0,
       0},
      {"vertex 10 moved out 2 %: bad reference", movedOutwards(regularPolygon(28, 3, 4, 10), 10, 1.02, 3, 4), false, 0,
       0, 0},
      {"ellipse b = 10.1", ellipse(10.1), true, 2.97, 4.11, 10.04, 1e-3},
      {"ellipse b = 10.5", ellipse(10.5), false, 0, 0, 0},
      {"radius 1020000", regularPolygon(28, 0, 0, 1020000), true, 0, 0, 1020000},
      {"radius 2000000", regularPolygon(28, 0, 0, 2000000), true, 0, 0, 2000000},
  };
  for (const Case& c : kCases) {
    const Answer answer = recogniseLoop(c.points);
    EXPECT_EQ(answer.circle, c.circle) << c.name;
    if (c.circle) {
      // Turns the relative tolerance into a length: 1e-9 at radius 1020000 allows about 0.001, and
      // 1e-3 at radius 10.04 about 0.01.
      const double tolerance = c.tolerance * c.radius;
      EXPECT_NEAR(answer.centre.x, c.cx, tolerance) << c.name;
      EXPECT_NEAR(answer.centre.y, c.cy, tolerance) << c.name;
      EXPECT_NEAR(answer.radius, c.radius, tolerance) << c.name;
    } else {
      // A refusal sets the radius to 0 but leaves the caller's centre as it was.
      EXPECT_EQ(answer.radius, 0.0) << c.name;
      EXPECT_EQ(answer.centre.x, kUntouched.x) << c.name;
      EXPECT_EQ(answer.centre.y, kUntouched.y) << c.name;
    }
  }
}

// A square of `count` vertices spread evenly along its sides.
Points tessellatedSquare(int count, double half) {
  Points points;
  for (int i = 0; i < count; ++i) {
    // The whole part of t picks the side and the fraction the place on it. With 32 vertices, i = 9
    // gives t = 1.125: side 1, an eighth of the way along, which is (half, -0.75 * half). As i
    // stays below count, side never reaches 4.
    const double t = 4.0 * i / count;  // sides 0 to 3
    const int side = static_cast<int>(t);
    const double along = -half + 2 * half * (t - side);
    // The signs make the sides join end to end, counter-clockwise from (-half, -half).
    const double corners[4][2] = {{along, -half}, {half, along}, {-along, half}, {-half, -along}};
    points.emplace_back(corners[side][0], corners[side][1]);
  }
  return points;
}

// Pulls the odd vertices in to the inner radius; plain scaling works because the polygon is
// centred on the origin. An even count is needed for strict alternation, otherwise the last and
// first vertices are both outer ones.
Points star(int count, double outer, double inner) {
  Points points = regularPolygon(count, 0, 0, outer);
  for (int i = 1; i < count; i += 2)
    points[i] = VyxMathPoint2D(points[i].x * inner / outer, points[i].y * inner / outer);
  return points;
}

Points scaledEllipse(int count, double a, double b) {
  Points points;
  for (int i = 0; i < count; ++i) {
    const double angle = 2.0 * kPi * i / count;
    points.emplace_back(a * std::cos(angle), b * std::sin(angle));
  }
  return points;
}

// The answer does not depend on the unit: circles are circles and other
// outlines are not at every scale, however finely they are sampled.
TEST(Circle, AnswerDoesNotDependOnScaleOrSampling) {
  const double kRadii[] = {1e-6, 0.001, 0.01, 0.1, 1, 10, 1000, 1e5, 1e6, 1e9};
  const int kVertices[] = {32, 64, 100, 360, 1000, 4000};
  for (double radius : kRadii) {
    for (int vertices : kVertices) {
      // The centre moves with the radius, so the outline keeps its proportions at every scale and
      // the relative tolerance stays meaningful.
      const Answer circle = recogniseLoop(regularPolygon(vertices, 3 * radius, -4 * radius, radius));
      EXPECT_TRUE(circle.circle) << vertices << " vertices, radius " << radius;
      EXPECT_NEAR(circle.radius, radius, 1e-9 * radius) << vertices << " vertices, radius " << radius;
      EXPECT_NEAR(circle.centre.x, 3 * radius, 1e-9 * radius) << vertices << " vertices, radius " << radius;
      EXPECT_NEAR(circle.centre.y, -4 * radius, 1e-9 * radius) << vertices << " vertices, radius " << radius;

      EXPECT_FALSE(recogniseLoop(tessellatedSquare(vertices, radius)).circle)
          << "square of " << vertices << " vertices, half side " << radius;
      EXPECT_FALSE(recogniseLoop(star(vertices, radius, 0.8 * radius)).circle)
          << "star of " << vertices << " vertices, radius " << radius;
      EXPECT_FALSE(recogniseLoop(scaledEllipse(vertices, radius, 0.9 * radius)).circle)
          << "ellipse of " << vertices << " vertices, axes " << radius << " and " << 0.9 * radius;
    }
  }
}

// The two polygons mirror each other. The first has its circle only in the deciding place, the
// second has circles everywhere but there, so a search through later loops or faces would fail the
// second check.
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
  // Without a face there is no loop to read, yet the radius is still reset from -1 to 0.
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
  // 40000 is the whole 200 by 200 raster, so not one pixel was drawn.
  EXPECT_EQ(countColour(profile, kGrey), 40000);
  // The box still has its inverted start values, minimum above maximum; fitting it to this polygon
  // would have brought both within -7 to 13.
  EXPECT_EQ(profile._XMin, 1000000.0);
  EXPECT_EQ(profile._XMax, -1000000.0);
}

}  // namespace
