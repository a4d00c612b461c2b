// The two distances between search descriptors: the magnitudes' L1 sum, and
// the coefficients' distance after aligning rotation and mirror.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <string>
#include <vector>

#include "SearchDescriptor.h"
#include "SearchFixtures.h"
#include "ShapeDistance.h"
#include "SignatureFixtures.h"

namespace {

using plm_shapesearch::kSearchValueCount;
using plm_shapesearch::SearchDescriptor;

// The descriptor of the same shape turned by `angle` (after a top-to-bottom
// mirror if asked), made from the coefficients directly.
SearchDescriptor turnedCoefficients(const SearchDescriptor& d, double angle, bool mirrored) {
  // The copy keeps the magnitudes as they are: a turn or a mirror changes only the phases of the
  // coefficients.
  SearchDescriptor result = d;
  for (std::size_t i = 0; i < kSearchValueCount; ++i) {
    const std::complex<double> c(d.coefficients[i]);
    const double m = plm_shapesearch::angularOrderOf(i);
    // The mirror comes first, then the turn; the other way round the turn would be conjugated too
    // and change its sign. For m = 2 and angle 0.3, a phase p becomes p - 0.6, or -p - 0.6 when
    // mirrored.
    result.coefficients[i] = std::complex<float>((mirrored ? std::conj(c) : c) * std::polar(1.0, -m * angle));
  }
  return result;
}

// Mirrors about the x axis. The points keep their order, so each loop runs the other way round
// afterwards.
plm_test::Shape mirroredShape(const plm_test::Shape& shape) {
  plm_test::Shape result = shape;
  for (plm_test::Face& face : result)
    for (plm_test::Loop& loop : face)
      for (VyxMathPoint2D& p : loop) p = VyxMathPoint2D(p.x, -p.y);
  return result;
}

TEST(ShapeDistance, AlignmentFindsTheTurnAndTheMirror) {
  // The checks of angle and mirror flag need a shape without symmetry of its own; with one,
  // several alignments would fit equally well and the answer would not be unique.
  const SearchDescriptor l = plm_test::searchDescriptorOf(plm_test::lShape());
  double energy = 0.0;
  // std::norm is the squared modulus, so the root of this sum is the length of the whole
  // coefficient vector. The limit on the distance below is a thousandth of that length.
  for (const std::complex<float>& c : l.coefficients) energy += std::norm(c);
  struct Case {
    double angle;
    bool mirrored;
  };
  const Case kCases[] = {{0.0, false}, {0.3, false}, {2.0, false}, {-1.1, false}, {plm_test::kPi, false},
                         {0.0, true},  {0.3, true},  {2.0, true},  {-2.9, true}};
  for (const Case& c : kCases) {
    const SearchDescriptor turned = turnedCoefficients(l, c.angle, c.mirrored);
    const plm_shapesearch::Alignment alignment =
        plm_shapesearch::align(l.coefficients.data(), turned.coefficients.data());
    const std::string name = std::to_string(c.angle) + (c.mirrored ? " mirrored" : "");
    EXPECT_LT(alignment.distance, 1e-3 * std::sqrt(energy)) << name;
    EXPECT_EQ(alignment.mirrored, c.mirrored) << name;
    // The turn that undoes the case's: -angle, or angle after the mirror.
    const double expected = c.mirrored ? c.angle : -c.angle;
    // align moves its second argument onto the first. Mirroring back conjugates the turn as well:
    // conj(conj(c) e^(-0.3im)) = c e^(0.3im), which leaves +0.3 to undo, against -0.3 without the
    // mirror. The remainder drops full turns, so pi and -pi count as the same angle.
    EXPECT_NEAR(std::remainder(alignment.angle - expected, 2 * plm_test::kPi), 0.0, 1e-4) << name;
    EXPECT_NEAR(plm_shapesearch::alignedDistance(turned, l), alignment.distance, 1e-6) << name << ", swapped";
    EXPECT_NEAR(plm_shapesearch::magnitudeDistance(l, turned), 0.0, 1e-5) << name;
  }
}

TEST(ShapeDistance, AlignedDistanceSeesWhatMagnitudesCannot) {
  // Coefficient (1, 2) turned a quarter on its own: the magnitudes agree,
  // the shape does not.
  const SearchDescriptor l = plm_test::searchDescriptorOf(plm_test::lShape());
  SearchDescriptor changed = l;
  // Coefficients are stored radial order by radial order without (0, 0), hence the - 1. With an
  // angular order of 12, for example, (1, 2) would be at 1 * 12 + 2 - 1 = 13.
  const std::size_t cell = 1 * plm_shapesearch::kSearchAngularOrder + 2 - 1;
  changed.coefficients[cell] *= std::complex<float>(0.0f, 1.0f);
  EXPECT_NEAR(plm_shapesearch::magnitudeDistance(l, changed), 0.0, 1e-6);
  // Unaligned, the change amounts to |i c - c| = 1.41 |c|. A turn can win back part of that, but
  // it moves the other coefficients too, so the bound asks for only half of |c|.
  EXPECT_GT(plm_shapesearch::alignedDistance(l, changed), 0.5 * std::abs(l.coefficients[cell]));
}

// Unlike the cases made from coefficients, these shapes are drawn again after each change, so the
// raster's steps leave a distance above zero. The limit is therefore relative: a fifth of the
// distance to the nearest other shape.
TEST(ShapeDistance, TurnedAndMirroredSectionsStayNearestTheirShape) {
  const plm_test::Shape l = plm_test::lShape();
  const SearchDescriptor upright = plm_test::searchDescriptorOf(l);
  const std::vector<plm_test::Shape> others = {plm_test::discShape(), plm_test::squareShape(), plm_test::ringShape(),
                                               plm_test::gearShape()};
  // Larger than any distance expected here, so the first shape compared replaces it.
  double nearestOther = 1e300;
  for (const plm_test::Shape& other : others)
    nearestOther =
        std::min(nearestOther, plm_shapesearch::alignedDistance(upright, plm_test::searchDescriptorOf(other)));
  struct Case {
    const char* name;
    plm_test::Shape shape;
  };
  const Case kCases[] = {
      {"turned 0.7 and larger", plm_test::transformed(l, 0.7, 3.0)},
      {"turned 2.5", plm_test::transformed(l, 2.5, 1.0)},
      {"mirrored", mirroredShape(l)},
      {"mirrored and turned 4", plm_test::transformed(mirroredShape(l), 4.0, 1.0)},
  };
  for (const Case& c : kCases)
    EXPECT_LT(plm_shapesearch::alignedDistance(upright, plm_test::searchDescriptorOf(c.shape)), 0.2 * nearestOther)
        << c.name;
}

TEST(ShapeDistance, MagnitudeDistanceIsTheL1Sum) {
  const SearchDescriptor a = plm_test::searchDescriptorOf(plm_test::gearShape());
  const SearchDescriptor b = plm_test::searchDescriptorOf(plm_test::ringShape());
  double sum = 0.0;
  // The reference sum is taken in double, with the cast before the subtraction, so its rounding
  // stays far below the relative tolerance of 1e-5.
  for (std::size_t i = 0; i < kSearchValueCount; ++i)
    sum += std::fabs(static_cast<double>(a.magnitudes[i]) - b.magnitudes[i]);
  EXPECT_NEAR(plm_shapesearch::magnitudeDistance(a, b), sum, 1e-5 * sum);
  // Exact equality is meant: swapping the arguments changes no term's absolute value, and equal
  // arguments make each term zero.
  EXPECT_EQ(plm_shapesearch::magnitudeDistance(a, b), plm_shapesearch::magnitudeDistance(b, a));
  EXPECT_EQ(plm_shapesearch::magnitudeDistance(a, a), 0.0);
}

}  // namespace
