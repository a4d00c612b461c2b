// VyxMathPoint2D: a planar point of two doubles.
#ifndef VYX_MATH_POINT_2D_H
#define VYX_MATH_POINT_2D_H

#include "VyxHostExport.h"
#include "VyxMathVector2D.h"

class VYXHOST_API VyxMathPoint2D {
 public:
  VyxMathPoint2D() = default;
  VyxMathPoint2D(double x, double y) : x(x), y(y) {}

  // The vector from `other` to this point.
  VyxMathVector2D operator-(const VyxMathPoint2D& other) const { return VyxMathVector2D(x - other.x, y - other.y); }
  VyxMathPoint2D operator+(const VyxMathVector2D& offset) const { return VyxMathPoint2D(x + offset.x, y + offset.y); }
  double DistanceTo(const VyxMathPoint2D& other) const;  // Euclidean

  double x = 0.0;
  double y = 0.0;
};

#endif
