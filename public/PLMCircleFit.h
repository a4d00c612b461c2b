// PLMCircleFit: the circle fitted to a loop of a section, and whether the
// loop is that circle: a round bar, a tube's wall, a bore.
//
//   PLMCircleFit fit = PLMFitCircleToLoop(loop);  // 3 % of the radius
//   if (fit.circle) report(fit.centre, 2 * fit.radius);
//
// The circle is fitted to every vertex of the loop: least squares of the
// vertices' distances to it, started from the algebraic fit. The loop is
// that circle when every vertex and every edge's midpoint lies within
// `tolerance` times the radius of it and the loop goes once around its
// centre, so a flat, a keyway or a corner fails, and so does a polygon with
// too few sides: at 3 % a regular 13-gon passes (its edge midpoints lie
// 2.9 % inside), a 12-gon does not (3.4 %). A sliver along an arc (a thin
// wall cut lengthwise) and a loop that runs round twice are no circles.
// Unlike PLMImageProfile::isItACircle, the answer depends neither on where
// the loop starts nor on how its vertices are spaced, and the centre and
// radius are those of the whole loop.
#ifndef PLM_CIRCLE_FIT_H
#define PLM_CIRCLE_FIT_H

#include <cstddef>

#include "PLMImageLibrary.h"
#include "VyxMathPoint2D.h"
#include "VyxPolyPolygon2D.h"

constexpr double PLM_CIRCLE_TOLERANCE = 0.03;

struct PLMCircleFit {
  bool circle = false;  // every vertex and edge midpoint within the tolerance
  bool fitted = false;  // a circle was fitted: three or more finite vertices, not all on one line
  VyxMathPoint2D centre;
  double radius = 0.0;
  // The largest |distance to the centre - radius| / radius over the vertices
  // and the edge midpoints; 0 when nothing was fitted.
  double deviation = 0.0;
  // Times the loop winds around the centre, counter-clockwise positive; a
  // circle winds once either way.
  long turns = 0;
};

// `count` points of a closed loop, the closing edge from the last back to
// the first included; a last point repeating the first is allowed. A
// tolerance that is not a positive number accepts nothing.
PLM_API PLMCircleFit PLMFitCircle(const VyxMathPoint2D* points, size_t count, double tolerance = PLM_CIRCLE_TOLERANCE);
PLM_API PLMCircleFit PLMFitCircleToLoop(const VyxPolyLoop2D* loop, double tolerance = PLM_CIRCLE_TOLERANCE);

#endif
