// The reference colour record: lifecycle, membership and overlap tests.
#include "PLMReferenceColor.h"

#include <cmath>

#include "VyxConvertFloatRGBToFloatHSV.h"

namespace {

// Running bounds start outside any HSV value so the first sample replaces them.
constexpr float kUnsetMinimum = 1000.0f;
constexpr float kUnsetMaximum = -1000.0f;

// Membership accepts 0.501 of the width on each side of the centre, 0.2 % more
// than the box: a point on an edge stays inside after rounding, and two boxes
// sharing an edge both accept it.
constexpr double kMembershipHalfExtent = 0.501;
// Overlap is judged on the exact half widths: boxes that only touch overlap.
constexpr double kOverlapHalfExtent = 0.5;
constexpr float kHalf = 0.5f;

// The difference is taken in single precision and only then widened; a NaN
// anywhere makes the comparison false, so the point is outside.
bool axisAdmits(float value, float centre, float width) {
  const double distance = std::fabs(static_cast<double>(value - centre));
  return static_cast<double>(width) * kMembershipHalfExtent >= distance;
}

// A NaN never separates: the strict comparison is false.
bool axisSeparates(float centre, float width, float otherCentre, float otherWidth) {
  const double distance = std::fabs(static_cast<double>(centre - otherCentre));
  const double halfSum = static_cast<double>(width + otherWidth) * kOverlapHalfExtent;
  return distance > halfSum;
}

}  // namespace

PLMReferenceColor::PLMReferenceColor()
    : R(0.0f),
      G(0.0f),
      B(0.0f),
      H(0.0f),
      S(0.0f),
      V(0.0f),
      dH(0.0f),
      dS(0.0f),
      dV(0.0f),
      MinH(kUnsetMinimum),
      MinS(kUnsetMinimum),
      MinV(kUnsetMinimum),
      MaxH(kUnsetMaximum),
      MaxS(kUnsetMaximum),
      MaxV(kUnsetMaximum),
      Count(0) {}

PLMReferenceColor::PLMReferenceColor(const PLMReferenceColor& other) = default;

PLMReferenceColor::~PLMReferenceColor() = default;

void PLMReferenceColor::operator=(const PLMReferenceColor& other) {
  Name = other.Name;
  R = other.R;
  G = other.G;
  B = other.B;
  H = other.H;
  S = other.S;
  V = other.V;
  dH = other.dH;
  dS = other.dS;
  dV = other.dV;
  MinH = other.MinH;
  MinS = other.MinS;
  MinV = other.MinV;
  MaxH = other.MaxH;
  MaxS = other.MaxS;
  MaxV = other.MaxV;
  Count = other.Count;
}

int PLMReferenceColor::checkColorHSVDistance(float h, float s, float v) const {
  if (!axisAdmits(h, H, dH)) return 0;
  if (!axisAdmits(s, S, dS)) return 0;
  if (!axisAdmits(v, V, dV)) return 0;
  return 1;
}

bool PLMReferenceColor::isHSVIntersected(const PLMReferenceColor& other) const {
  if (axisSeparates(H, dH, other.H, other.dH)) return false;
  if (axisSeparates(S, dS, other.S, other.dS)) return false;
  if (axisSeparates(V, dV, other.V, other.dV)) return false;
  return true;
}

// Threshold learning starts its running minima from these values, so they are
// the box's upper edges, not its lower ones.
void PLMReferenceColor::udpateOtherParam() {
  MinH = dH * kHalf + H;
  MinS = dS * kHalf + S;
  MinV = dV * kHalf + V;
}

void PLMReferenceColor::convertRGBHSV(float r, float g, float b, float& h, float& s, float& v) {
  VyxConvertFloatRGBToFloatHSV(r, g, b, &h, &s, &v);
}
