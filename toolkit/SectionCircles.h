// Whether a section's outline, or each of its rings, is a circle, and by
// which rule: "fit" (the circle fitted to the whole ring, every vertex and
// edge midpoint within a tolerance in percent of its radius; PLMCircleFit.h)
// or "letter" (the library's PLMImageProfile::isItACircle). Front ends read
// the rule's name and tolerance from their options and ask here.
//
//   const Outcome<CircleRuleChoice> rule = circleRuleNamed("fit", 3.5);
//   if (!rule) return refuse(rule.error());
//   const CircleAnswer outline = outlineCircle(faces, rule.value());
//   for (const RingCircle& ring : ringCircles(faces, rule.value())) ...
#ifndef PLM_TOOLKIT_SECTION_CIRCLES_H
#define PLM_TOOLKIT_SECTION_CIRCLES_H

#include <cstddef>
#include <string>
#include <vector>

#include "Outcome.h"
#include "PLMCircleFit.h"
#include "PolygonReader.h"

namespace plm_toolkit {

constexpr const char* kFitCircleRule = "fit";
constexpr const char* kLetterCircleRule = "letter";
constexpr double kDefaultCircleTolerancePercent = PLM_CIRCLE_TOLERANCE * 100.0;

struct CircleRuleChoice {
  bool letter = false;                                       // the library's rule; the fit otherwise
  double tolerancePercent = kDefaultCircleTolerancePercent;  // the fit's, above 0 and at most 100
  const char* name() const { return letter ? kLetterCircleRule : kFitCircleRule; }
};

// Tolerances are a percentage of the radius above 0 and at most 100 (NaN is none).
bool isCircleTolerance(double percent);
// The rule named "fit" or "letter" with that tolerance; a failure naming
// what is wrong otherwise.
Outcome<CircleRuleChoice> circleRuleNamed(const std::string& name, double tolerancePercent);

struct CircleAnswer {
  bool circle = false;
  double centreX = 0.0;
  double centreY = 0.0;
  double radius = 0.0;
};

// One ring's answer: faces and rings count from 1, the first ring of a face
// its outline and the others its holes.
struct RingCircle {
  std::size_t face = 0;
  std::size_t ring = 0;
  CircleAnswer answer;
  bool hole() const { return ring > 1; }
};

// The outline of the first face; not a circle when there is none.
CircleAnswer outlineCircle(const std::vector<SectionFace>& faces, const CircleRuleChoice& rule);
// One ring on its own, asked as a section of its own.
CircleAnswer ringCircle(const SectionRing& ring, const CircleRuleChoice& rule);
// Every ring of every face, in order.
std::vector<RingCircle> ringCircles(const std::vector<SectionFace>& faces, const CircleRuleChoice& rule);

}  // namespace plm_toolkit

#endif
