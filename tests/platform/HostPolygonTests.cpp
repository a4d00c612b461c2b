/*
 * Builds small polygons and reads them back to pin down the order of iteration, the handling of
 * null arguments, the stability of element addresses and the detection of holes. A polygon is
 * filled from the top down: a face first, then loops in that face, then vertices in a loop. The
 * walk helper reverses this with three nested iterators and returns plain vectors that the tests
 * can compare. A last test covers the arithmetic of points and vectors.
 */
#include <cmath>
#include <vector>

#include <gtest/gtest.h>

#include "VyxMathPoint2D.h"
#include "VyxMathVector2D.h"
#include "VyxPolyPolygon2D.h"

namespace {

using Loop = std::vector<VyxMathPoint2D>;

// Vertices go in one by one in the order given, which also fixes the direction of the loop.
void addLoop(VyxPolyPolygon2D& polygon, VyxPolyFace2D* face, const Loop& points) {
  VyxPolyLoop2D* loop = polygon.AddLoop(face);
  for (const VyxMathPoint2D& p : points) polygon.AddVertex(loop, p);
}

// Every loop of every face, as the iterators deliver them.
std::vector<std::vector<Loop>> walk(const VyxPolyPolygon2D& polygon, unsigned char flag = 1) {
  std::vector<std::vector<Loop>> faces;
  VyxPolyFaceIter2D faceIter(polygon, flag);
  while (const VyxPolyFace2D* face = faceIter.Next()) {
    faces.emplace_back();
    VyxPolyFaceLoopIter2D loopIter(face);
    while (const VyxPolyLoop2D* loop = loopIter.Next()) {
      faces.back().emplace_back();
      VyxPolyLoopBarIter2D barIter(loop);
      const VyxPolyVertex2D* vertex = nullptr;
      // Each bar hands back its start vertex, so a loop yields each vertex once without repeating
      // the first at the end.
      while (barIter.Next(vertex) && vertex) {
        VyxMathPoint2D p;
        EXPECT_EQ(VyxPolyPolygonTools2D::GetVertexPosition(vertex, p), 0);
        faces.back().back().push_back(p);
      }
      // The iterator must clear the vertex when it runs out, so no stale pointer outlives the
      // loop.
      EXPECT_EQ(vertex, nullptr);
    }
  }
  return faces;
}

}  // namespace

TEST(Polygon, IteratorsDeliverFacesLoopsAndVerticesInOrder) {
  VyxPolyPolygon2D polygon;
  VyxPolyFace2D* first = polygon.AddFace();
  addLoop(polygon, first, {{0, 0}, {10, 0}, {10, 6}, {0, 6}});
  addLoop(polygon, first, {{3, 2}, {3, 4}, {7, 4}, {7, 2}});
  VyxPolyFace2D* second = polygon.AddFace();
  addLoop(polygon, second, {{20, 0}});
  polygon.AddLoop(second);  // an empty loop still counts as a loop

  const auto faces = walk(polygon);
  ASSERT_EQ(faces.size(), 2u);
  ASSERT_EQ(faces[0].size(), 2u);
  ASSERT_EQ(faces[0][1].size(), 4u);
  EXPECT_EQ(faces[0][1][2].x, 7);
  EXPECT_EQ(faces[0][1][2].y, 4);
  ASSERT_EQ(faces[1].size(), 2u);
  EXPECT_EQ(faces[1][0].size(), 1u);
  EXPECT_TRUE(faces[1][1].empty());
}

TEST(Polygon, BarsCloseTheLoopImplicitly) {
  VyxPolyPolygon2D polygon;
  VyxPolyFace2D* face = polygon.AddFace();
  addLoop(polygon, face, {{0, 0}, {1, 0}, {1, 1}});
  // Three vertices make three bars: the last runs from (1,1) back to (0,0), though no closing
  // vertex was added.
  VyxPolyLoopBarIter2D bars(face->GetLoop(0));
  const VyxPolyVertex2D* vertex = nullptr;
  const VyxPolyBar2D* last = nullptr;
  while (const VyxPolyBar2D* bar = bars.Next(vertex)) {
    EXPECT_EQ(bar->GetStartVertex(), vertex);
    last = bar;
  }
  ASSERT_NE(last, nullptr);
  EXPECT_EQ(last->GetEndVertex(), face->GetLoop(0)->GetVertex(0));
}

TEST(Polygon, NullArgumentsAreRefusedNotFollowed) {
  VyxPolyPolygon2D polygon;
  EXPECT_EQ(polygon.AddLoop(nullptr), nullptr);
  EXPECT_EQ(polygon.AddVertex(nullptr, VyxMathPoint2D(1, 2)), nullptr);
  VyxMathPoint2D untouched(5, 5);
  EXPECT_EQ(VyxPolyPolygonTools2D::GetVertexPosition(nullptr, untouched), -1);
  EXPECT_EQ(untouched.x, 5);
  VyxPolyFaceLoopIter2D noLoops(nullptr);
  EXPECT_EQ(noLoops.Next(), nullptr);
  // The vertex starts out non-null, so the check below proves that an iterator without a loop
  // resets it.
  const VyxPolyVertex2D* vertex = &*polygon.AddVertex(polygon.AddLoop(polygon.AddFace()), VyxMathPoint2D());
  VyxPolyLoopBarIter2D noBars(nullptr);
  EXPECT_EQ(noBars.Next(vertex), nullptr);
  EXPECT_EQ(vertex, nullptr);
  EXPECT_TRUE(walk(VyxPolyPolygon2D()).empty());
}

TEST(Polygon, ElementsKeepTheirAddressWhileTheLoopGrows) {
  VyxPolyPolygon2D polygon;
  VyxPolyLoop2D* loop = polygon.AddLoop(polygon.AddFace());
  const VyxPolyVertex2D* first = polygon.AddVertex(loop, VyxMathPoint2D(1, 1));
  // The pointer to the first vertex was taken before this growth; storage that moved its elements
  // would leave it dangling.
  for (int i = 0; i < 30000; ++i) polygon.AddVertex(loop, VyxMathPoint2D(i, -i));
  VyxMathPoint2D p;
  VyxPolyPolygonTools2D::GetVertexPosition(first, p);
  EXPECT_EQ(p.x, 1);
  EXPECT_EQ(loop->GetVertexCount(), 30001u);
}

TEST(Polygon, HoleFacesRunClockwiseAndFlagZeroSkipsThem) {
  VyxPolyPolygon2D polygon;
  addLoop(polygon, polygon.AddFace(), {{0, 0}, {4, 0}, {4, 4}, {0, 4}});
  VyxPolyFace2D* hole = polygon.AddFace();
  // Listed clockwise with y pointing up: the signed area is -4, while the outer square gives +16.
  addLoop(polygon, hole, {{1, 1}, {1, 3}, {3, 3}, {3, 1}});
  EXPECT_FALSE(polygon.IsHoleFace(polygon.GetFace(0)));
  EXPECT_TRUE(polygon.IsHoleFace(hole));
  EXPECT_EQ(walk(polygon, 1).size(), 2u);
  // Flag 0 leaves only the outer face; flag 1 delivered both.
  EXPECT_EQ(walk(polygon, 0).size(), 1u);
}

TEST(Geometry, PointsAndVectors) {
  const VyxMathPoint2D a(1, 2), b(4, 6);
  const VyxMathVector2D ab = b - a;
  EXPECT_EQ(ab.x, 3);
  EXPECT_EQ(ab.y, 4);
  EXPECT_DOUBLE_EQ(ab.Norm(), 5.0);
  EXPECT_DOUBLE_EQ(a.DistanceTo(b), 5.0);
  const VyxMathPoint2D mid = a + ab * 0.5;
  EXPECT_DOUBLE_EQ(mid.x, 2.5);
  EXPECT_DOUBLE_EQ(mid.y, 4.0);
  // Squaring 1e300 directly would give infinity, as doubles end near 1.8e308.
  EXPECT_DOUBLE_EQ(VyxMathVector2D(1e300, 1e300).Norm(), std::hypot(1e300, 1e300));  // no overflow
}
