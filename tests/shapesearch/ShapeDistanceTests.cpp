// The two distances between search descriptors: the magnitudes' L1 sum, and
// the coefficients' distance after aligning rotation and mirror.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Kimia99Sections.h"
#include "SearchDescriptor.h"
#include "SearchFixtures.h"
#include "ShapeDistance.h"
#include "SignatureFixtures.h"
#include "StepByStepAlignment.h"
#include "TestSupport.h"

namespace {

using plm_shapesearch::kSearchValueCount;
using plm_shapesearch::SearchDescriptor;

// The descriptor of the same shape turned by `angle` (after a top-to-bottom
// mirror if asked), made from the coefficients directly.
SearchDescriptor turnedCoefficients(const SearchDescriptor& d, double angle, bool mirrored) {
  // The copy keeps d's magnitudes as they are, since neither a turn nor a mirror changes the
  // modulus of a coefficient; the loop rewrites the coefficients alone.
  SearchDescriptor result = d;
  for (std::size_t i = 0; i < kSearchValueCount; ++i) {
    const std::complex<double> c(d.coefficients[i]);
    const double m = plm_shapesearch::angularOrderOf(i);
    // The conjugate comes before the phase factor, so the mirror is applied first and the turn
    // second. The phase grows with the angular order: at angle 0.3 a coefficient of order 2 turns
    // by -0.6, and one of order 0 keeps its phase.
    result.coefficients[i] = std::complex<float>((mirrored ? std::conj(c) : c) * std::polar(1.0, -m * angle));
  }
  return result;
}

// Comparing bytes tells 0.0 from -0.0, which == would take as equal. Two NaNs count as the same
// whatever their payload bits, because == and memcmp could both call them different.
bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0 || (std::isnan(a) && std::isnan(b)); }

// How many of the pairs align otherwise than step by step
// (StepByStepAlignment.h); the first few are reported.
int alignmentsApart(const std::vector<SearchDescriptor>& descriptors) {
  int apart = 0;
  // Takes the ordered pairs, each descriptor with itself included, so n descriptors give n * n
  // alignments. Both (a, b) and (b, a) are tried because swapping the arguments changes the sums
  // that align forms.
  for (std::size_t i = 0; i < descriptors.size(); ++i)
    for (std::size_t j = 0; j < descriptors.size(); ++j) {
      const std::complex<float>* a = descriptors[i].coefficients.data();
      const std::complex<float>* b = descriptors[j].coefficients.data();
      const plm_shapesearch::Alignment fast = plm_shapesearch::align(a, b);
      const plm_shapesearch::Alignment slow = plm_test::step_by_step::align(a, b);
      if (sameBits(fast.distance, slow.distance) && sameBits(fast.angle, slow.angle) && fast.mirrored == slow.mirrored)
        continue;
      // The count goes on after the fifth report, so the caller gets the full number while the log
      // stays short. ADD_FAILURE is not fatal and the loop runs to its end.
      if (++apart <= 5)
        ADD_FAILURE() << "pair " << i << ", " << j << ": distance " << fast.distance << " against " << slow.distance
                      << ", angle " << fast.angle << " against " << slow.angle << ", mirrored " << fast.mirrored
                      << " against " << slow.mirrored;
    }
  return apart;
}

plm_test::Shape mirroredShape(const plm_test::Shape& shape) {
  // The points keep their order while y changes sign, so the sense in which each loop runs flips
  // along with the shape.
  plm_test::Shape result = shape;
  for (plm_test::Face& face : result)
    for (plm_test::Loop& loop : face)
      for (VyxMathPoint2D& p : loop) p = VyxMathPoint2D(p.x, -p.y);
  return result;
}

TEST(ShapeDistance, AlignmentFindsTheTurnAndTheMirror) {
  const SearchDescriptor l = plm_test::searchDescriptorOf(plm_test::lShape());
  double energy = 0.0;
  // The root of this sum is the length of the coefficient vector, which makes the tolerance on the
  // distance below relative to the descriptor's size. The distance is itself the root of a small
  // difference, so a relative error of 1e-8 in the energies already shows as about 1e-4.
  for (const std::complex<float>& c : l.coefficients) energy += std::norm(c);
  struct Case {
    double angle;
    bool mirrored;
  };
  // Half a turn is among the cases because it lies on the seam of the angle's range, where pi and
  // -pi mean the same turn.
  const Case kCases[] = {{0.0, false}, {0.3, false}, {2.0, false}, {-1.1, false}, {plm_test::kPi, false},
                         {0.0, true},  {0.3, true},  {2.0, true},  {-2.9, true}};
  for (const Case& c : kCases) {
    // Turning the coefficients instead of drawing a new picture keeps the raster out of this test,
    // which is why the tolerances can be this tight.
    const SearchDescriptor turned = turnedCoefficients(l, c.angle, c.mirrored);
    const plm_shapesearch::Alignment alignment =
        plm_shapesearch::align(l.coefficients.data(), turned.coefficients.data());
    const std::string name = std::to_string(c.angle) + (c.mirrored ? " mirrored" : "");
    EXPECT_LT(alignment.distance, 1e-3 * std::sqrt(energy)) << name;
    EXPECT_EQ(alignment.mirrored, c.mirrored) << name;
    // The turn that undoes the case's: -angle, or angle after the mirror.
    const double expected = c.mirrored ? c.angle : -c.angle;
    // The remainder folds the difference into -pi to pi. For the half turn the expected angle is
    // -pi; should the alignment answer +pi, the difference of 2 pi folds to 0 and still passes.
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
  // The list begins at order (0, 1), with (0, 0) left out, hence the minus 1: order (n, m) sits at
  // n * kSearchAngularOrder + m - 1.
  const std::size_t cell = 1 * plm_shapesearch::kSearchAngularOrder + 2 - 1;
  // A factor of i keeps the modulus and moves the phase by a quarter turn. Since the other orders
  // stay put, no single rotation can undo it.
  changed.coefficients[cell] *= std::complex<float>(0.0f, 1.0f);
  EXPECT_NEAR(plm_shapesearch::magnitudeDistance(l, changed), 0.0, 1e-6);
  // Without any alignment the two descriptors lie sqrt(2), about 1.41, times this coefficient's
  // modulus apart. Aligning may trade some of that against the other orders, so the bound asks for
  // only half the modulus.
  EXPECT_GT(plm_shapesearch::alignedDistance(l, changed), 0.5 * std::abs(l.coefficients[cell]));
}

TEST(ShapeDistance, TurnedAndMirroredSectionsStayNearestTheirShape) {
  const plm_test::Shape l = plm_test::lShape();
  const SearchDescriptor upright = plm_test::searchDescriptorOf(l);
  const std::vector<plm_test::Shape> others = {plm_test::discShape(), plm_test::squareShape(), plm_test::ringShape(),
                                               plm_test::gearShape()};
  // A start above any real distance, so that the first shape compared replaces it.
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
  // These shapes are drawn anew, so raster error enters and the distance is not near zero. The
  // bound is relative instead: a moved copy has to be at least five times nearer than the nearest
  // different shape.
  for (const Case& c : kCases)
    EXPECT_LT(plm_shapesearch::alignedDistance(upright, plm_test::searchDescriptorOf(c.shape)), 0.2 * nearestOther)
        << c.name;
}

TEST(ShapeDistance, MagnitudeDistanceIsTheL1Sum) {
  const SearchDescriptor a = plm_test::searchDescriptorOf(plm_test::gearShape());
  const SearchDescriptor b = plm_test::searchDescriptorOf(plm_test::ringShape());
  double sum = 0.0;
  for (std::size_t i = 0; i < kSearchValueCount; ++i)
    sum += std::fabs(static_cast<double>(a.magnitudes[i]) - b.magnitudes[i]);
  EXPECT_NEAR(plm_shapesearch::magnitudeDistance(a, b), sum, 1e-5 * sum);
  // Symmetry and the zero distance to itself are checked exactly, unlike the sum above, whose
  // tolerance leaves room for another precision or order of adding.
  EXPECT_EQ(plm_shapesearch::magnitudeDistance(a, b), plm_shapesearch::magnitudeDistance(b, a));
  EXPECT_EQ(plm_shapesearch::magnitudeDistance(a, a), 0.0);
}

TEST(ShapeDistance, AlignmentAgreesBitForBitWithTheStepByStepSearch) {
  // Random coefficients; copies of them turned, mirrored and disturbed, as
  // near matches; real ones, whose two directions tie; a shape whose
  // mirror is a turn of it; zeros and order 0 alone (a flat correlation);
  // and the test shapes' pictures, turned and mirrored.
  std::mt19937 random(99);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::uniform_real_distribution<double> turn(-plm_test::kPi, plm_test::kPi);
  auto randomDescriptor = [&](float decay) {
    SearchDescriptor d;
    // Only the coefficients are filled; the magnitudes stay empty because align is handed the
    // coefficient array and nothing else.
    d.coefficients.resize(kSearchValueCount);
    for (std::size_t i = 0; i < kSearchValueCount; ++i) {
      // With decay 0 the scale is 1 for all orders. With 0.5 the high orders fade: an index whose
      // quotient is 1 and whose angular order is 3 gets 1 / (1 + 0.5 * 4), a third.
      const float scale = 1.0f / (1.0f + decay * static_cast<float>(i / plm_shapesearch::kSearchAngularOrder +
                                                                    plm_shapesearch::angularOrderOf(i)));
      d.coefficients[i] = std::complex<float>(scale * normal(random), scale * normal(random));
    }
    return d;
  };
  auto disturbed = [&](SearchDescriptor d, float noise) {
    for (std::complex<float>& c : d.coefficients)
      c += std::complex<float>(noise * normal(random), noise * normal(random));
    return d;
  };
  std::vector<SearchDescriptor> descriptors;
  for (int r = 0; r < 12; ++r) {
    const SearchDescriptor d = randomDescriptor(r % 3 == 0 ? 0.0f : 0.5f);
    descriptors.push_back(d);
    // The noise grows with the round, from none at r = 0, a pure turn of d, to 0.11 at r = 11, so
    // that the pairs run from near-perfect matches to loose ones.
    descriptors.push_back(disturbed(turnedCoefficients(d, turn(random), r % 2 == 1), 0.01f * r));
    SearchDescriptor real = d;
    // Conjugating a real coefficient leaves it alone, so the straight and the mirrored correlation
    // of two such descriptors peak equally high, and align has to settle the tie as the slow
    // search does.
    for (std::complex<float>& c : real.coefficients) c = std::complex<float>(c.real(), 0.0f);
    descriptors.push_back(real);
    descriptors.push_back(turnedCoefficients(real, turn(random), false));
  }
  SearchDescriptor zeros = randomDescriptor(0.0f);
  std::fill(zeros.coefficients.begin(), zeros.coefficients.end(), std::complex<float>());
  descriptors.push_back(zeros);
  SearchDescriptor flat = zeros;
  // With order 0 alone the correlation is the same at every angle: the first sample wins and the
  // curvature is zero, so refinement has nothing to climb.
  for (std::size_t i = 0; i < kSearchValueCount; ++i)
    if (plm_shapesearch::angularOrderOf(i) == 0) flat.coefficients[i] = std::complex<float>(1.0f + i, -0.5f);
  descriptors.push_back(flat);
  for (const plm_test::Shape& shape : {plm_test::lShape(), plm_test::discShape(), plm_test::squareShape(),
                                       plm_test::ringShape(), plm_test::gearShape()}) {
    descriptors.push_back(plm_test::searchDescriptorOf(shape));
    descriptors.push_back(plm_test::searchDescriptorOf(plm_test::transformed(mirroredShape(shape), 2.2, 1.0)));
  }
  EXPECT_EQ(alignmentsApart(descriptors), 0);

  // Values that are not finite take every step as before.
  SearchDescriptor broken = descriptors[0];
  // One infinity and one NaN spread through the sums, where a shortcut based on comparisons could
  // easily take another branch. The finite descriptors beside them mix both kinds in the pairs.
  broken.coefficients[5] = std::complex<float>(std::numeric_limits<float>::infinity(), 1.0f);
  SearchDescriptor missing = descriptors[1];
  missing.coefficients[17] = std::complex<float>(0.5f, std::numeric_limits<float>::quiet_NaN());
  EXPECT_EQ(alignmentsApart({broken, missing, descriptors[0], descriptors[1]}), 0);
}

TEST(ShapeDistance, AlignmentAgreesBitForBitOnKimia99) {
  PLM_REQUIRE_SHARED_DATA(dataDir);
  std::vector<plm_test::Silhouette> silhouettes;
  ASSERT_EQ(plm_test::loadKimia99(dataDir + "/shapes/kimia99", silhouettes), "");
  std::vector<SearchDescriptor> descriptors(silhouettes.size());
  // This has to be a fatal check: align reads kSearchValueCount values through a bare pointer, so
  // a picture without a descriptor must not reach the comparison.
  for (std::size_t i = 0; i < silhouettes.size(); ++i)
    ASSERT_EQ(plm_shapesearch::describeWords(silhouettes[i].words.data(), plm_test::kSectionSide,
                                             plm_test::kSectionSide, descriptors[i]),
              0)
        << silhouettes[i].file;
  EXPECT_EQ(alignmentsApart(descriptors), 0);
}

}  // namespace
