#include "ShapeDistance.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace plm_shapesearch {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kNewtonSteps = 3;

constexpr std::size_t kLanes = 4;
typedef float Lanes __attribute__((vector_size(kLanes * sizeof(float))));
typedef std::uint32_t LaneBits __attribute__((vector_size(kLanes * sizeof(float))));
constexpr std::uint32_t kAllButSign = 0x7FFFFFFFu;

Lanes lanesAt(const float* values) {
  Lanes lanes;
  std::memcpy(&lanes, values, sizeof lanes);
  return lanes;
}

Lanes absolute(Lanes v) {
  LaneBits bits;
  std::memcpy(&bits, &v, sizeof bits);
  bits &= kAllButSign;
  std::memcpy(&v, &bits, sizeof v);
  return v;
}

// cos(m a_k) and sin(m a_k) for the sample angles a_k = 2 pi k / K, by m
// first: the samples of one order lie side by side, so the sums over m run
// for all samples at once instead of one after another.
struct SampleTable {
  std::array<std::array<double, kAlignmentSamples>, kSearchAngularOrder> cosine;
  std::array<std::array<double, kAlignmentSamples>, kSearchAngularOrder> sine;

  SampleTable() {
    for (unsigned m = 0; m < kSearchAngularOrder; ++m)
      for (unsigned k = 0; k < kAlignmentSamples; ++k) {
        const double angle = 2.0 * kPi * k * m / kAlignmentSamples;
        cosine[m][k] = std::cos(angle);
        sine[m][k] = std::sin(angle);
      }
  }
};

const SampleTable& sampleTable() {
  static const SampleTable table;
  return table;
}

using Correlation = std::array<std::complex<double>, kSearchAngularOrder>;

// Re sum_m c_m exp(-j m a) at every sample angle.
std::array<double, kAlignmentSamples> correlationAtSamples(const Correlation& c) {
  const SampleTable& table = sampleTable();
  std::array<double, kAlignmentSamples> values{};
  for (unsigned m = 0; m < kSearchAngularOrder; ++m) {
    const double re = c[m].real();
    const double im = c[m].imag();
    for (unsigned k = 0; k < kAlignmentSamples; ++k) values[k] += re * table.cosine[m][k] + im * table.sine[m][k];
  }
  return values;
}

struct Peak {
  double value;
  double angle;
};

// The largest value of the correlation over all angles: the best sample,
// then Newton steps on the derivative, each kept only if it gains.
Peak peakOf(const Correlation& c) {
  const std::array<double, kAlignmentSamples> samples = correlationAtSamples(c);
  const auto best = std::max_element(samples.begin(), samples.end());
  Peak peak{*best, 2.0 * kPi * static_cast<double>(best - samples.begin()) / kAlignmentSamples};
  const double maxStep = kPi / kAlignmentSamples;  // half a sample apart
  double angle = peak.angle;
  for (unsigned step = 0; step < kNewtonSteps; ++step) {
    // exp(j m a) by repeated multiplication: one cosine and sine a step.
    const std::complex<double> turn(std::cos(angle), std::sin(angle));
    std::complex<double> power = turn;
    double slope = 0.0;
    double curvature = 0.0;
    for (unsigned m = 1; m < kSearchAngularOrder; ++m, power *= turn) {
      slope += m * (c[m].imag() * power.real() - c[m].real() * power.imag());
      curvature -= static_cast<double>(m) * m * (c[m].real() * power.real() + c[m].imag() * power.imag());
    }
    if (!(curvature < 0.0)) break;  // not near a maximum
    angle += std::clamp(-slope / curvature, -maxStep, maxStep);
    const std::complex<double> moved(std::cos(angle), std::sin(angle));
    power = 1.0;
    double value = 0.0;
    for (unsigned m = 0; m < kSearchAngularOrder; ++m, power *= moved)
      value += c[m].real() * power.real() + c[m].imag() * power.imag();
    if (value <= peak.value) break;
    peak = Peak{value, angle};
  }
  return peak;
}

}  // namespace

// The first pass runs this once per catalogue entry: four lanes at a time
// (GCC and Clang lower the vector type to SSE on baseline x86-64 and to the
// matching instructions elsewhere), float sums per lane, which for 99 terms
// of at most a few units stay within 1e-5 of the exact sum.
double magnitudeDistance(const float* a, const float* b) {
  Lanes sums = {};
  std::size_t i = 0;
  for (; i + kLanes <= kSearchValueCount; i += kLanes) sums += absolute(lanesAt(a + i) - lanesAt(b + i));
  float total = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  for (; i < kSearchValueCount; ++i) total += std::fabs(a[i] - b[i]);
  return total;
}

double magnitudeDistance(const SearchDescriptor& a, const SearchDescriptor& b) {
  return magnitudeDistance(a.magnitudes.data(), b.magnitudes.data());
}

Alignment align(const std::complex<float>* a, const std::complex<float>* b) {
  Correlation straight{};
  Correlation mirrored{};
  double energy = 0.0;
  for (std::size_t i = 0; i < kSearchValueCount; ++i) {
    const std::complex<double> x(a[i]);
    const std::complex<double> y(b[i]);
    const unsigned m = angularOrderOf(i);
    straight[m] += std::conj(x) * y;
    mirrored[m] += std::conj(x) * std::conj(y);
    energy += std::norm(x) + std::norm(y);
  }
  const Peak turned = peakOf(straight);
  const Peak flipped = peakOf(mirrored);
  const bool useMirror = flipped.value > turned.value;
  const Peak& best = useMirror ? flipped : turned;
  Alignment alignment;
  alignment.distance = std::sqrt(std::fmax(0.0, energy - 2.0 * best.value));
  alignment.angle = std::remainder(best.angle, 2.0 * kPi);
  alignment.mirrored = useMirror;
  return alignment;
}

double alignedDistance(const std::complex<float>* a, const std::complex<float>* b) { return align(a, b).distance; }

double alignedDistance(const SearchDescriptor& a, const SearchDescriptor& b) {
  return alignedDistance(a.coefficients.data(), b.coefficients.data());
}

double phaseAwareDistance(const float* magnitudesA, const std::complex<float>* coefficientsA, const float* magnitudesB,
                          const std::complex<float>* coefficientsB) {
  return alignedDistance(coefficientsA, coefficientsB) + kMagnitudeShare * magnitudeDistance(magnitudesA, magnitudesB);
}

double phaseAwareDistance(const SearchDescriptor& a, const SearchDescriptor& b) {
  return phaseAwareDistance(a.magnitudes.data(), a.coefficients.data(), b.magnitudes.data(), b.coefficients.data());
}

}  // namespace plm_shapesearch
