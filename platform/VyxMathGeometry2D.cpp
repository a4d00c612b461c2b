/*
 * Computes planar lengths and distances; std::hypot avoids overflow in the intermediate squares.
 */
#include <cmath>

#include "VyxMathPoint2D.h"
#include "VyxMathVector2D.h"

double VyxMathVector2D::Norm() const { return std::hypot(x, y); }

double VyxMathPoint2D::DistanceTo(const VyxMathPoint2D& other) const { return (*this - other).Norm(); }
