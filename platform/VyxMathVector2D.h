// VyxMathVector2D: a planar vector of two doubles.
#ifndef VYX_MATH_VECTOR_2D_H
#define VYX_MATH_VECTOR_2D_H

#include "VyxHostExport.h"

class VYXHOST_API VyxMathVector2D {
 public:
  VyxMathVector2D() = default;
  VyxMathVector2D(double x, double y) : x(x), y(y) {}

  double Norm() const;  // Euclidean length
  VyxMathVector2D operator*(double factor) const { return VyxMathVector2D(x * factor, y * factor); }

  double x = 0.0;
  double y = 0.0;
};

#endif
