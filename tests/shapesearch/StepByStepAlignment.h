// The alignment of two search descriptors as first written: both directions
// sampled at every angle, then both refined by every Newton step, a cosine
// and sine for each angle, the correlations summed with std::complex. align
// takes shortcuts and must agree with it bit for bit (the tests), and is
// timed against it (bench/).
#ifndef PLM_TEST_STEP_BY_STEP_ALIGNMENT_H
#define PLM_TEST_STEP_BY_STEP_ALIGNMENT_H

#include <algorithm>
#include <array>
#include <cmath>
#include <complex>
#include <cstddef>

#include "SearchDescriptor.h"
#include "ShapeDistance.h"

namespace plm_test::step_by_step {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kNewtonSteps = 3;
constexpr unsigned kSamples = plm_shapesearch::kAlignmentSamples;
constexpr unsigned kOrders = plm_shapesearch::kSearchAngularOrder;

struct SampleTable {
  std::array<std::array<double, kSamples>, kOrders> cosine;
  std::array<std::array<double, kSamples>, kOrders> sine;

  SampleTable() {
    for (unsigned m = 0; m < kOrders; ++m)
      for (unsigned k = 0; k < kSamples; ++k) {
        // Entry [m][k] belongs to m times the k-th sample angle: for m = 2 a quarter of the way
        // round gives pi. The order of the factors affects the last bits, and so the comparison
        // with align.
        const double angle = 2.0 * kPi * k * m / kSamples;
        cosine[m][k] = std::cos(angle);
        sine[m][k] = std::sin(angle);
      }
  }
};

inline const SampleTable& sampleTable() {
  // Built on the first call and shared from then on.
  static const SampleTable table;
  return table;
}

using Correlation = std::array<std::complex<double>, kOrders>;

inline std::array<double, kSamples> correlationAtSamples(const Correlation& c) {
  const SampleTable& table = sampleTable();
  std::array<double, kSamples> values{};
  for (unsigned m = 0; m < kOrders; ++m) {
    const double re = c[m].real();
    const double im = c[m].imag();
    for (unsigned k = 0; k < kSamples; ++k) values[k] += re * table.cosine[m][k] + im * table.sine[m][k];
  }
  return values;
}

struct Peak {
  double value;
  double angle;
};

inline Peak peakOf(const Correlation& c) {
  const std::array<double, kSamples> samples = correlationAtSamples(c);
  // Of equal samples the first wins, so a flat correlation gives angle 0.
  const auto best = std::max_element(samples.begin(), samples.end());
  Peak peak{*best, 2.0 * kPi * static_cast<double>(best - samples.begin()) / kSamples};
  // Half the spacing of the samples, which keeps a Newton step near the sample it starts from.
  const double maxStep = kPi / kSamples;
  double angle = peak.angle;
  for (unsigned step = 0; step < kNewtonSteps; ++step) {
    const std::complex<double> turn(std::cos(angle), std::sin(angle));
    // Starts at order 1, since order 0 does not vary with the angle and adds nothing to slope or
    // curvature.
    std::complex<double> power = turn;
    double slope = 0.0;
    double curvature = 0.0;
    for (unsigned m = 1; m < kOrders; ++m, power *= turn) {
      slope += m * (c[m].imag() * power.real() - c[m].real() * power.imag());
      curvature -= static_cast<double>(m) * m * (c[m].real() * power.real() + c[m].imag() * power.imag());
    }
    // Newton's step leads to a maximum only where the curve bends down. Written as a negation, the
    // test also stops on a NaN.
    if (!(curvature < 0.0)) break;
    angle += std::clamp(-slope / curvature, -maxStep, maxStep);
    const std::complex<double> moved(std::cos(angle), std::sin(angle));
    power = 1.0;
    double value = 0.0;
    for (unsigned m = 0; m < kOrders; ++m, power *= moved)
      value += c[m].real() * power.real() + c[m].imag() * power.imag();
    // A step that gains nothing is dropped, and the best point so far stands.
    if (value <= peak.value) break;
    peak = Peak{value, angle};
  }
  return peak;
}

inline plm_shapesearch::Alignment align(const std::complex<float>* a, const std::complex<float>* b) {
  Correlation straight{};
  Correlation mirrored{};
  double energy = 0.0;
  for (std::size_t i = 0; i < plm_shapesearch::kSearchValueCount; ++i) {
    const std::complex<double> x(a[i]);
    const std::complex<double> y(b[i]);
    const unsigned m = plm_shapesearch::angularOrderOf(i);
    // The phase of conj(x) * y is the turn between the two coefficients; conjugating y as well
    // gives that of the mirrored shape.
    straight[m] += std::conj(x) * y;
    mirrored[m] += std::conj(x) * std::conj(y);
    energy += std::norm(x) + std::norm(y);
  }
  const Peak turned = peakOf(straight);
  const Peak flipped = peakOf(mirrored);
  // Strictly greater, so a tie goes to the unmirrored alignment.
  const bool useMirror = flipped.value > turned.value;
  const Peak& best = useMirror ? flipped : turned;
  plm_shapesearch::Alignment alignment;
  // The squared distance is both energies less twice the peak: equal descriptors of energy S give
  // 2S - 2S = 0. Rounding can push that slightly below zero, hence the floor before the root.
  alignment.distance = std::sqrt(std::fmax(0.0, energy - 2.0 * best.value));
  // Brings the angle from 0 to 2 pi into -pi to pi: 3 pi / 2 becomes -pi / 2.
  alignment.angle = std::remainder(best.angle, 2.0 * kPi);
  alignment.mirrored = useMirror;
  return alignment;
}

}  // namespace plm_test::step_by_step

#endif
