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
// for all samples at once instead of one after another. The even samples
// come first, then the odd ones (positionOf), so that a search can take
// every other sample before it knows whether it needs the rest.
constexpr std::size_t kEvenSamples = kAlignmentSamples / 2;
static_assert(kAlignmentSamples % 2 == 0, "as many odd samples as even ones");

constexpr std::size_t positionOf(std::size_t k) { return k % 2 == 0 ? k / 2 : kEvenSamples + k / 2; }

struct SampleTable {
  std::array<std::array<double, kAlignmentSamples>, kSearchAngularOrder> cosine;
  std::array<std::array<double, kAlignmentSamples>, kSearchAngularOrder> sine;

  SampleTable() {
    for (unsigned m = 0; m < kSearchAngularOrder; ++m)
      for (unsigned k = 0; k < kAlignmentSamples; ++k) {
        const double angle = 2.0 * kPi * k * m / kAlignmentSamples;
        cosine[m][positionOf(k)] = std::cos(angle);
        sine[m][positionOf(k)] = std::sin(angle);
      }
  }
};

const SampleTable& sampleTable() {
  static const SampleTable table;
  return table;
}

// c_m = re[m] + j im[m], the correlation of one direction (straight or
// mirrored) at angular order m.
struct Correlation {
  std::array<double, kSearchAngularOrder> re{};
  std::array<double, kSearchAngularOrder> im{};
};

// Two doubles side by side: SSE2 on baseline x86-64, NEON on arm64. Each
// lane's sum takes the same steps in the same order as a scalar one.
typedef double Pair __attribute__((vector_size(2 * sizeof(double))));
constexpr std::size_t kSampleBlock = 16;  // samples summed in registers at once
constexpr std::size_t kPairsInBlock = kSampleBlock / 2;
static_assert(kEvenSamples % kSampleBlock == 0, "whole blocks of samples");

Pair pairAt(const double* values) {
  Pair pair;
  std::memcpy(&pair, values, sizeof pair);
  return pair;
}

using Samples = std::array<double, kAlignmentSamples>;  // by positionOf

// Re sum_m c_m exp(-j m a) at the samples in positions [from, to), each sum
// in order of m. The order-0 row of the table is cos 0 = 1 and sin 0 = 0,
// the same at every sample, so its term is worked out once.
void sample(const Correlation& c, Samples& samples, std::size_t from, std::size_t to) {
  const SampleTable& table = sampleTable();
  const double first = 0.0 + (c.re[0] * table.cosine[0][0] + c.im[0] * table.sine[0][0]);
  Pair re[kSearchAngularOrder];
  Pair im[kSearchAngularOrder];
  for (unsigned m = 1; m < kSearchAngularOrder; ++m) {
    re[m] = Pair{c.re[m], c.re[m]};
    im[m] = Pair{c.im[m], c.im[m]};
  }
  for (std::size_t p0 = from; p0 < to; p0 += kSampleBlock) {
    Pair sums[kPairsInBlock];
    for (Pair& sum : sums) sum = Pair{first, first};
    for (unsigned m = 1; m < kSearchAngularOrder; ++m) {
      const double* cosine = table.cosine[m].data() + p0;
      const double* sine = table.sine[m].data() + p0;
      for (std::size_t j = 0; j < kPairsInBlock; ++j)
        sums[j] += re[m] * pairAt(cosine + 2 * j) + im[m] * pairAt(sine + 2 * j);
    }
    std::memcpy(samples.data() + p0, sums, sizeof sums);
  }
}

// The largest of the samples in positions [from, to): without NaNs among
// them it comes out the same in any order, so four running maxima at once.
double largestOf(const Samples& samples, std::size_t from, std::size_t to) {
  constexpr std::size_t kRunning = 4;
  static_assert(kEvenSamples % kRunning == 0, "whole rows of running maxima");
  double top[kRunning];
  for (std::size_t j = 0; j < kRunning; ++j) top[j] = samples[from + j];
  for (std::size_t i = from + kRunning; i < to; i += kRunning)
    for (std::size_t j = 0; j < kRunning; ++j) top[j] = top[j] < samples[i + j] ? samples[i + j] : top[j];
  return std::max(std::max(top[0], top[1]), std::max(top[2], top[3]));
}

struct Peak {
  double value;
  double angle;
};

// The best sample, the first of the largest in order of angle as
// std::max_element picks.
struct BestSample {
  Peak peak;
  std::size_t position;
};

BestSample bestSample(const Samples& samples, bool noNaN) {
  std::size_t k = 0;
  if (noNaN) {
    // The largest of each run of kRun positions, then of those; the first
    // sample to reach it is found run by run, among the even samples and
    // among the odd ones before it.
    constexpr std::size_t kRun = 8;
    constexpr std::size_t kRuns = kAlignmentSamples / kRun;
    static_assert(kEvenSamples % kRun == 0, "whole runs of even and of odd samples");
    double runTop[kRuns];
    for (std::size_t r = 0; r < kRuns; ++r) {
      double top = samples[r * kRun];
      for (std::size_t j = 1; j < kRun; ++j) top = std::max(top, samples[r * kRun + j]);
      runTop[r] = top;
    }
    double largest = runTop[0];
    for (std::size_t r = 1; r < kRuns; ++r) largest = std::max(largest, runTop[r]);
    auto firstReaching = [&](std::size_t from, std::size_t to) {  // positions, to at most the next half
      std::size_t p = from;
      while (p < to && runTop[p / kRun] < largest) p += kRun;
      while (p < to && samples[p] < largest) ++p;
      return p;
    };
    const std::size_t even = firstReaching(0, kEvenSamples);                                  // sample 2 even
    const std::size_t odd = firstReaching(kEvenSamples, kEvenSamples + even) - kEvenSamples;  // sample 2 odd + 1
    k = odd < even ? 2 * odd + 1 : 2 * even;
  } else {
    for (std::size_t next = 1; next < kAlignmentSamples; ++next)
      if (samples[positionOf(k)] < samples[positionOf(next)]) k = next;
  }
  return BestSample{Peak{samples[positionOf(k)], 2.0 * kPi * static_cast<double>(k) / kAlignmentSamples},
                    positionOf(k)};
}

// The largest value of one or two correlations over all angles: Newton
// steps on the derivative from the best sample, each kept only if it gains.
// Two directions go side by side, one in each lane: each step waits on its
// cosine and on chains of products and sums, and the lanes share the
// waits. The sample's angle 2 pi k / K is the table's order-1 angle
// (2 pi k times 1 is 2 pi k exactly), so its cosine and sine are in the
// table; the powers of the angle a step moves to serve both its value and
// the next step's slope, so each step takes one cosine and sine.
void refine(const Correlation* const* correlations, const BestSample* const* starts, std::size_t count, Peak* peaks) {
  constexpr std::size_t kLanesOfPair = 2;  // count is 1 or 2
  const SampleTable& table = sampleTable();
  const double maxStep = kPi / kAlignmentSamples;  // half a sample apart
  const std::size_t last = count - 1;              // a lone direction fills both lanes, the second idle
  Pair re[kSearchAngularOrder];
  Pair im[kSearchAngularOrder];
  for (unsigned m = 0; m < kSearchAngularOrder; ++m) {
    re[m] = Pair{correlations[0]->re[m], correlations[last]->re[m]};
    im[m] = Pair{correlations[0]->im[m], correlations[last]->im[m]};
  }
  // exp(j m a) by repeated multiplication, m = 0 to M - 1, the slope and
  // curvature there (from m = 1) and the value.
  Pair powerRe[kSearchAngularOrder];
  Pair powerIm[kSearchAngularOrder];
  auto powersOf = [&](Pair cosine, Pair sine) {
    powerRe[0] = Pair{1.0, 1.0};
    powerIm[0] = Pair{0.0, 0.0};
    powerRe[1] = cosine;
    powerIm[1] = sine;
    for (unsigned m = 2; m < kSearchAngularOrder; ++m) {
      powerRe[m] = powerRe[m - 1] * cosine - powerIm[m - 1] * sine;
      powerIm[m] = powerRe[m - 1] * sine + powerIm[m - 1] * cosine;
    }
  };
  Pair slope = {};
  Pair curvature = {};
  auto bend = [&] {
    slope = Pair{};
    curvature = Pair{};
    for (unsigned m = 1; m < kSearchAngularOrder; ++m) {
      const double order = m;
      const Pair orderTimes = {order, order};
      const Pair orderSquared = {order * m, order * m};
      slope += orderTimes * (im[m] * powerRe[m] - re[m] * powerIm[m]);
      curvature -= orderSquared * (re[m] * powerRe[m] + im[m] * powerIm[m]);
    }
  };
  for (std::size_t lane = 0; lane < count; ++lane) peaks[lane] = starts[lane]->peak;
  double angle[kLanesOfPair] = {starts[0]->peak.angle, starts[last]->peak.angle};
  bool done[kLanesOfPair] = {false, count < kLanesOfPair};
  const std::size_t first = starts[0]->position;
  const std::size_t second = starts[last]->position;
  powersOf(Pair{table.cosine[1][first], table.cosine[1][second]}, Pair{table.sine[1][first], table.sine[1][second]});
  bend();
  double cosine[kLanesOfPair] = {};
  double sine[kLanesOfPair] = {};
  for (unsigned step = 0; step < kNewtonSteps && !(done[0] && done[1]); ++step) {
    for (std::size_t lane = 0; lane < kLanesOfPair; ++lane) {
      if (done[lane]) continue;
      if (!(curvature[lane] < 0.0)) {  // not near a maximum
        done[lane] = true;
        continue;
      }
      angle[lane] += std::clamp(-slope[lane] / curvature[lane], -maxStep, maxStep);
      cosine[lane] = std::cos(angle[lane]);
      sine[lane] = std::sin(angle[lane]);
    }
    powersOf(Pair{cosine[0], cosine[1]}, Pair{sine[0], sine[1]});
    Pair value = {};
    for (unsigned m = 0; m < kSearchAngularOrder; ++m) value += re[m] * powerRe[m] + im[m] * powerIm[m];
    if (step + 1 < kNewtonSteps) bend();
    for (std::size_t lane = 0; lane < kLanesOfPair; ++lane) {
      if (done[lane]) continue;
      if (value[lane] <= peaks[lane].value)
        done[lane] = true;
      else
        peaks[lane] = Peak{value[lane], angle[lane]};
    }
  }
}

Peak refined(const Correlation& c, const BestSample& start) {
  const Correlation* correlations[] = {&c};
  const BestSample* starts[] = {&start};
  Peak peak{};
  refine(correlations, starts, 1, &peak);
  return peak;
}

// How high a direction's peak can come out, so that align can leave out the
// samples and the refinement of a direction that cannot win. Of a
// correlation f(a) = Re sum_m c_m exp(-j m a):
// - everywhere f(a) <= Re c_0 + sum_{m>0} |c_m|;
// - |f''| <= K = sum m^2 |c_m|, so between two angles d apart f stays below
//   the larger of its values there plus K d^2 / 8;
// - at the true maximum a* the slope is 0 and some sample lies within
//   h = pi / kAlignmentSamples of it, so f there is at least
//   f(a*) - K h^2 / 2, and the best sample no less.
// What the refinement returns is its best sample or a value it worked out
// at some angle, at most f(a*) plus its rounding. The rounding of the
// samples and of the Newton values, with their powers of exp(j a) and the
// table's cosines, is within 1e-13 of S = sum |Re c_m| + |Im c_m| for these
// 12 orders, and so is that of the sums that compare with the bounds; each
// bound below adds 1e-9 S (and 1e-9 of itself), ten thousand times that.
struct Reach {
  double anywhere;  // no sample or refined value exceeds it
  double bend;      // K h^2 / 2, a little more
  double slack;     // 1e-9 S
  // The most the refinement can add to the best sample.
  double aboveSample() const { return bend + slack; }
  // The most the best sample can exceed the best even one.
  double aboveEvenSample() const { return 4.0 * bend + slack; }
};

Reach reachOf(const Correlation& c) {
  constexpr double kRelativeSlack = 1e-9;
  constexpr double kHalfSpacing = kPi / kAlignmentSamples;
  double moduli = 0.0;
  double curvature = 0.0;
  double size = std::fabs(c.re[0]) + std::fabs(c.im[0]);
  for (unsigned m = 1; m < kSearchAngularOrder; ++m) {
    const double modulus = std::sqrt(c.re[m] * c.re[m] + c.im[m] * c.im[m]);
    moduli += modulus;
    curvature += static_cast<double>(m) * m * modulus;
    size += std::fabs(c.re[m]) + std::fabs(c.im[m]);
  }
  const double slack = kRelativeSlack * size;
  return Reach{c.re[0] + moduli * (1.0 + kRelativeSlack) + slack,
               curvature * (kHalfSpacing * kHalfSpacing / 2.0) * (1.0 + kRelativeSlack), slack};
}

// The correlations of both directions and the energy |A|^2 + |B|^2. Each
// order's sum and the energy take their terms in order of i, as the
// std::complex sums did (conj(x) y = (xr yr + xi yi, xr yi - xi yr); for the
// mirror conj(x) conj(y) = (xr yr - xi yi, -(xr yi + xi yr))). Value i is order
// (n, m) with n M + m = i + 1, so radial order n's angular orders 0 to M - 1
// are values n M - 1 to n M + M - 2, two orders side by side; a zero stands
// for value -1, and adds +0 to sums that start at +0, which changes no bit.
double correlate(const std::complex<float>* a, const std::complex<float>* b, Correlation& straight,
                 Correlation& mirrored) {
  constexpr std::size_t kRows = kSearchRadialOrder;
  // Values i - 1 and i side by side, the one before the first 0.
  auto pairOf = [](const std::complex<float>* v, std::size_t i, Pair& re, Pair& im) {
    const std::complex<float> before = i == 0 ? std::complex<float>() : v[i - 1];
    re = Pair{before.real(), v[i].real()};
    im = Pair{before.imag(), v[i].imag()};
  };
  Pair straightRe[kSearchAngularOrder / 2] = {};
  Pair straightIm[kSearchAngularOrder / 2] = {};
  Pair mirroredRe[kSearchAngularOrder / 2] = {};
  Pair mirroredIm[kSearchAngularOrder / 2] = {};
  double energy = 0.0;
  for (std::size_t row = 0; row < kRows; ++row)
    for (std::size_t m = 0; m < kSearchAngularOrder; m += 2) {
      Pair xr, xi, yr, yi;
      pairOf(a, row * kSearchAngularOrder + m, xr, xi);
      pairOf(b, row * kSearchAngularOrder + m, yr, yi);
      const Pair rr = xr * yr;
      const Pair ii = xi * yi;
      const Pair ri = xr * yi;
      const Pair ir = xi * yr;
      straightRe[m / 2] += rr + ii;
      straightIm[m / 2] += ri - ir;
      mirroredRe[m / 2] += rr - ii;
      mirroredIm[m / 2] -= ri + ir;
      const Pair norms = (xr * xr + xi * xi) + (yr * yr + yi * yi);
      energy += norms[0];
      energy += norms[1];
    }
  for (std::size_t m = 0; m < kSearchAngularOrder; m += 2)
    for (std::size_t lane = 0; lane < 2; ++lane) {
      straight.re[m + lane] = straightRe[m / 2][lane];
      straight.im[m + lane] = straightIm[m / 2][lane];
      mirrored.re[m + lane] = mirroredRe[m / 2][lane];
      mirrored.im[m + lane] = mirroredIm[m / 2][lane];
    }
  return energy;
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
  Correlation straight;
  Correlation mirrored;
  const double energy = correlate(a, b, straight, mirrored);
  // From finite values nothing overflows; anything else takes every step.
  const bool finite = std::isfinite(energy);
  if (!finite) {
    // As std::complex multiplies, which mends infinities it meets.
    straight = Correlation{};
    mirrored = Correlation{};
    for (std::size_t i = 0; i < kSearchValueCount; ++i) {
      const std::complex<double> x(a[i]);
      const std::complex<double> y(b[i]);
      const unsigned m = angularOrderOf(i);
      const std::complex<double> turn = std::conj(x) * y;
      const std::complex<double> flip = std::conj(x) * std::conj(y);
      straight.re[m] += turn.real();
      straight.im[m] += turn.imag();
      mirrored.re[m] += flip.real();
      mirrored.im[m] += flip.imag();
    }
  }
  Peak best{};
  bool useMirror = false;
  Samples atStraight;
  Samples atMirrored;
  if (!finite) {
    sample(straight, atStraight, 0, kAlignmentSamples);
    sample(mirrored, atMirrored, 0, kAlignmentSamples);
    const Peak turned = refined(straight, bestSample(atStraight, false));
    const Peak flipped = refined(mirrored, bestSample(atMirrored, false));
    useMirror = flipped.value > turned.value;
    best = useMirror ? flipped : turned;
  } else {
    // The direction that can reach higher is searched first. The mirror
    // wins only by a strictly higher peak; the other direction is left out
    // as soon as its reach (reachOf) stays below the first's best sample,
    // and either's refinement as soon as it cannot reach the other's best
    // sample: a direction that cannot win changes nothing.
    const Reach straightReach = reachOf(straight);
    const Reach mirroredReach = reachOf(mirrored);
    const bool mirrorFirst = mirroredReach.anywhere > straightReach.anywhere;
    const Correlation& first = mirrorFirst ? mirrored : straight;
    const Correlation& second = mirrorFirst ? straight : mirrored;
    const Reach& firstReach = mirrorFirst ? mirroredReach : straightReach;
    const Reach& secondReach = mirrorFirst ? straightReach : mirroredReach;
    Samples& atFirst = mirrorFirst ? atMirrored : atStraight;
    Samples& atSecond = mirrorFirst ? atStraight : atMirrored;
    sample(first, atFirst, 0, kAlignmentSamples);
    const BestSample firstStart = bestSample(atFirst, true);
    bool secondLoses = secondReach.anywhere < firstStart.peak.value;
    if (!secondLoses) {
      sample(second, atSecond, 0, kEvenSamples);
      secondLoses = largestOf(atSecond, 0, kEvenSamples) + secondReach.aboveEvenSample() + secondReach.aboveSample() <
                    firstStart.peak.value;
    }
    bool firstWins = true;
    if (secondLoses) {
      best = refined(first, firstStart);
    } else {
      sample(second, atSecond, kEvenSamples, kAlignmentSamples);
      const BestSample secondStart = bestSample(atSecond, true);
      if (secondStart.peak.value + secondReach.aboveSample() < firstStart.peak.value) {
        best = refined(first, firstStart);
      } else if (firstStart.peak.value + firstReach.aboveSample() < secondStart.peak.value) {
        best = refined(second, secondStart);
        firstWins = false;
      } else {
        const Correlation* correlations[] = {&first, &second};
        const BestSample* starts[] = {&firstStart, &secondStart};
        Peak peaks[2];
        refine(correlations, starts, 2, peaks);
        const Peak& firstPeak = peaks[0];
        const Peak& secondPeak = peaks[1];
        // The mirror only by flipped.value > turned.value.
        firstWins = mirrorFirst ? firstPeak.value > secondPeak.value : !(secondPeak.value > firstPeak.value);
        best = firstWins ? firstPeak : secondPeak;
      }
    }
    useMirror = firstWins == mirrorFirst;
  }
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
