/*
 * Decides whether rings of points are circles, by a fit or by the library's own test.
 * circleRuleNamed checks a rule's name and tolerance and makes the choice; outlineCircle and
 * ringCircles hand their rings with it to ringCircle, which picks the test. Only the fit uses the
 * tolerance.
 */
#include "SectionCircles.h"

#include "PLMImageProfile.h"
#include "VyxPolyPolygon2D.h"

namespace plm_toolkit {

namespace {

constexpr double kPercent = 100.0;

CircleAnswer fittedAnswer(const SectionRing& ring, double tolerance) {
  std::vector<VyxMathPoint2D> points;
  points.reserve(ring.size());
  for (const SectionPoint& point : ring) points.emplace_back(point.x, point.y);
  const PLMCircleFit fit = PLMFitCircle(points.data(), points.size(), tolerance);
  CircleAnswer answer;
  // Without a circle the answer keeps its zeros, and the fit's centre and radius are dropped.
  if (!fit.circle) return answer;
  answer.circle = true;
  answer.centreX = fit.centre.x;
  answer.centreY = fit.centre.y;
  answer.radius = fit.radius;
  return answer;
}

// The library's rule reads the first loop of the polygon's first face, and
// nothing of the profile's raster.
CircleAnswer letterAnswer(const SectionRing& ring) {
  VyxPolyPolygon2D polygon;
  // The ring becomes the only loop of the only face, so a hole is judged just as an outline is.
  buildPolygon({SectionFace{{ring}}}, polygon);
  const PLMImageProfile profile;
  CircleAnswer answer;
  VyxMathPoint2D centre;
  // Centre and radius are passed on even when the answer is no, unlike in fittedAnswer, so they
  // mean something only when circle is true.
  answer.circle = profile.isItACircle(polygon, centre, answer.radius);
  answer.centreX = centre.x;
  answer.centreY = centre.y;
  return answer;
}

}  // namespace

// Both comparisons are false for NaN, which refuses it without a test of its own.
bool isCircleTolerance(double percent) { return percent > 0.0 && percent <= kPercent; }

Outcome<CircleRuleChoice> circleRuleNamed(const std::string& name, double tolerancePercent) {
  if (name != kFitCircleRule && name != kLetterCircleRule)
    return Outcome<CircleRuleChoice>::failure("the circle rule is 'fit' or 'letter', not '" + name + "'");
  // Applies to the letter rule too, although that rule does not use the tolerance.
  if (!isCircleTolerance(tolerancePercent))
    return Outcome<CircleRuleChoice>::failure("the tolerance is a percentage above 0 and at most 100");
  CircleRuleChoice rule;
  rule.letter = name == kLetterCircleRule;
  rule.tolerancePercent = tolerancePercent;
  return rule;
}

CircleAnswer ringCircle(const SectionRing& ring, const CircleRuleChoice& rule) {
  // The fit takes a fraction of the radius: 3.5 percent goes in as 0.035.
  return rule.letter ? letterAnswer(ring) : fittedAnswer(ring, rule.tolerancePercent / kPercent);
}

CircleAnswer outlineCircle(const std::vector<SectionFace>& faces, const CircleRuleChoice& rule) {
  if (faces.empty() || faces[0].rings.empty()) return CircleAnswer();
  return ringCircle(faces[0].rings[0], rule);
}

std::vector<RingCircle> ringCircles(const std::vector<SectionFace>& faces, const CircleRuleChoice& rule) {
  std::vector<RingCircle> answers;
  // One entry for each ring, circle or not; a first face with two holes gives rings 1, 2 and 3 of
  // face 1.
  for (std::size_t f = 0; f < faces.size(); ++f)
    for (std::size_t r = 0; r < faces[f].rings.size(); ++r)
      answers.push_back({f + 1, r + 1, ringCircle(faces[f].rings[r], rule)});
  return answers;
}

}  // namespace plm_toolkit
