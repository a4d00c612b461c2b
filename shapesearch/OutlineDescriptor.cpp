#include "OutlineDescriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "VyxPixelImage.h"
#include "VyxShapeDescriptorART2D.h"
#include "VyxString.h"

namespace plm_shapesearch {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kGreenShift = 8;
constexpr unsigned kBlueShift = 16;
constexpr int kSectionBitsPerPixel = 32;
constexpr std::size_t kSectionBytesPerPixel = 4;
constexpr std::size_t kFewestContourPixels = 3;
constexpr unsigned kDirections = 8;
constexpr unsigned kWest = 4;
constexpr unsigned kOpposite = 4;
constexpr int kLargestTracedSide = 512;

// Clockwise on the screen (rows grow downwards), east first.
constexpr int kStepX[kDirections] = {1, 1, 0, -1, -1, -1, 0, 1};
constexpr int kStepY[kDirections] = {0, 1, 1, 1, 0, -1, -1, -1};

struct Point {
  double x;
  double y;
};

// The pixels of the largest 8-connected part of the mask, marked 1 in the
// result (all others 0); empty when the mask holds no shape pixel.
std::vector<std::uint8_t> largestPart(const std::vector<std::uint8_t>& mask, int width, int height) {
  std::vector<std::int32_t> label(mask.size(), -1);
  std::vector<std::size_t> stack;
  std::int32_t best = -1;
  std::size_t bestSize = 0;
  std::int32_t next = 0;
  for (std::size_t seed = 0; seed < mask.size(); ++seed) {
    if (!mask[seed] || label[seed] >= 0) continue;
    std::size_t size = 0;
    label[seed] = next;
    stack.push_back(seed);
    while (!stack.empty()) {
      const std::size_t at = stack.back();
      stack.pop_back();
      ++size;
      const int x = static_cast<int>(at % static_cast<std::size_t>(width));
      const int y = static_cast<int>(at / static_cast<std::size_t>(width));
      for (unsigned d = 0; d < kDirections; ++d) {
        const int nx = x + kStepX[d];
        const int ny = y + kStepY[d];
        if (nx < 0 || ny < 0 || nx >= width || ny >= height) continue;
        const std::size_t n = static_cast<std::size_t>(ny) * static_cast<std::size_t>(width) + nx;
        if (mask[n] && label[n] < 0) {
          label[n] = next;
          stack.push_back(n);
        }
      }
    }
    if (size > bestSize) {
      bestSize = size;
      best = next;
    }
    ++next;
  }
  std::vector<std::uint8_t> part;
  if (best < 0) return part;
  part.resize(mask.size());
  for (std::size_t i = 0; i < mask.size(); ++i) part[i] = label[i] == best ? 1 : 0;
  return part;
}

// The outer boundary of the part by radial sweep: from each boundary pixel,
// its neighbours clockwise from the one it was reached from; done when the
// trace is back at the start about to take its first step again.
std::vector<Point> outerContour(const std::vector<std::uint8_t>& part, int width, int height) {
  std::vector<Point> contour;
  const auto first = std::find(part.begin(), part.end(), 1);
  if (first == part.end()) return contour;
  const std::size_t start = static_cast<std::size_t>(first - part.begin());
  const int startX = static_cast<int>(start % static_cast<std::size_t>(width));
  const int startY = static_cast<int>(start / static_cast<std::size_t>(width));
  auto inPart = [&](int x, int y) {
    return x >= 0 && y >= 0 && x < width && y < height &&
           part[static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + x] != 0;
  };
  int x = startX;
  int y = startY;
  unsigned back = kWest;  // nothing lies west of, or above, the first pixel
  int secondX = -1;
  int secondY = -1;
  const std::size_t limit = 2 * kDirections * part.size() + kDirections;
  for (std::size_t steps = 0; steps < limit; ++steps) {
    contour.push_back({static_cast<double>(x), static_cast<double>(y)});
    unsigned d = kDirections;
    for (unsigned k = 1; k <= kDirections; ++k) {
      const unsigned candidate = (back + k) % kDirections;
      if (inPart(x + kStepX[candidate], y + kStepY[candidate])) {
        d = candidate;
        break;
      }
    }
    if (d == kDirections) break;  // a single pixel
    const int nx = x + kStepX[d];
    const int ny = y + kStepY[d];
    if (steps == 0) {
      secondX = nx;
      secondY = ny;
    } else if (x == startX && y == startY && nx == secondX && ny == secondY) {
      contour.pop_back();  // the start, reached again
      break;
    }
    x = nx;
    y = ny;
    back = (d + kOpposite) % kDirections;
  }
  return contour;
}

// kOutlinePoints points evenly spaced along the closed polygon.
std::vector<Point> resampled(const std::vector<Point>& contour) {
  const std::size_t n = contour.size();
  std::vector<double> along(n + 1, 0.0);
  for (std::size_t i = 0; i < n; ++i) {
    const Point& a = contour[i];
    const Point& b = contour[(i + 1) % n];
    along[i + 1] = along[i] + std::hypot(b.x - a.x, b.y - a.y);
  }
  const double length = along[n];
  std::vector<Point> points;
  points.reserve(kOutlinePoints);
  std::size_t segment = 0;
  for (std::size_t j = 0; j < kOutlinePoints; ++j) {
    const double at = length * static_cast<double>(j) / kOutlinePoints;
    while (segment + 1 < n && along[segment + 1] <= at) ++segment;
    const double span = along[segment + 1] - along[segment];
    const double t = span > 0.0 ? (at - along[segment]) / span : 0.0;
    const Point& a = contour[segment];
    const Point& b = contour[(segment + 1) % n];
    points.push_back({a.x + t * (b.x - a.x), a.y + t * (b.y - a.y)});
  }
  return points;
}

bool outlineOfMask(const std::vector<std::uint8_t>& mask, int width, int height, OutlineDescriptor& outline) {
  outline.values.clear();
  const std::vector<std::uint8_t> part = largestPart(mask, width, height);
  const std::vector<Point> contour = outerContour(part, width, height);
  if (contour.size() < kFewestContourPixels) return false;
  const std::vector<Point> points = resampled(contour);
  Point centre{0.0, 0.0};
  for (const Point& p : points) {
    centre.x += p.x / kOutlinePoints;
    centre.y += p.y / kOutlinePoints;
  }
  std::vector<double> radius(kOutlinePoints);
  double meanRadius = 0.0;
  for (std::size_t i = 0; i < kOutlinePoints; ++i) {
    radius[i] = std::hypot(points[i].x - centre.x, points[i].y - centre.y);
    meanRadius += radius[i] / kOutlinePoints;
  }
  if (!(meanRadius > 0.0)) return false;
  std::vector<float> values(kOutlineValueCount);
  for (std::size_t i = 0; i < kOutlinePoints; ++i) values[i] = static_cast<float>(radius[i] / meanRadius);
  const double areaScale = meanRadius * meanRadius;
  for (std::size_t s = 0; s < kOutlineSpans.size(); ++s) {
    const std::size_t span = kOutlineSpans[s];
    for (std::size_t i = 0; i < kOutlinePoints; ++i) {
      const Point& p = points[i];
      const Point& before = points[(i + kOutlinePoints - span) % kOutlinePoints];
      const Point& after = points[(i + span) % kOutlinePoints];
      // Clockwise on the screen with rows growing downwards: an outward
      // turn has a negative cross product of (before - p) and (after - p).
      const double cross = (before.x - p.x) * (after.y - p.y) - (before.y - p.y) * (after.x - p.x);
      values[(s + 1) * kOutlinePoints + i] = static_cast<float>(-0.5 * cross / areaScale);
    }
  }
  outline.values = std::move(values);
  return true;
}

// The mask of a picture, one sample a block of `step` x `step` pixels (its
// centre) where the picture is larger than kLargestTracedSide: 128 points
// need no finer raster, and a large picture would otherwise take some
// fifteen bytes a pixel on top of its decoded self.
template <typename IsShape>
bool outlineOfSamples(int width, int height, OutlineDescriptor& outline, IsShape&& isShape) {
  const int side = std::max(width, height);
  const int step = (side + kLargestTracedSide - 1) / kLargestTracedSide;
  const int columns = (width + step - 1) / step;
  const int rows = (height + step - 1) / step;
  std::vector<std::uint8_t> mask(static_cast<std::size_t>(columns) * static_cast<std::size_t>(rows));
  for (int r = 0; r < rows; ++r)
    for (int c = 0; c < columns; ++c) {
      const int x = std::min(width - 1, c * step + step / 2);
      const int y = std::min(height - 1, r * step + step / 2);
      mask[static_cast<std::size_t>(r) * columns + c] =
          isShape(static_cast<std::size_t>(x), static_cast<std::size_t>(y)) ? 1 : 0;
    }
  return outlineOfMask(mask, columns, rows, outline);
}

// ---- the transform ----
//
// Iterative radix 2 in place, X[m] = sum x[n] exp(-2 pi j m n / N): the
// points in bit-reversed order, then for half = 1, 2, ..., N/2 the
// butterflies v[b] - t, v[b] + t of t = w[k * N / (2 half)] v[b + half].
// Four butterflies of a stage go side by side in vector lanes, each doing
// exactly the operations of the one-at-a-time loop in its lane (the same
// twiddles, products and sums, in the same order; the compiler is not let
// contract them into fused multiply-adds), so the results do not depend on
// the machine's vector width or on how the stages are scheduled, only on
// each butterfly running after the two whose outputs it reads.
//
// The values are held split, real parts apart from imaginary ones, in two
// arrangements of lanes. While half < N/4, lane l of vector j holds point
// j + l N/4: a butterfly pairs vectors j and j + half, and all four lanes
// take the same twiddle. The last two stages pair points within a vector
// there, so before them each 4 x 4 block of vectors is transposed, making
// lane l of vector q point 4q + l: lanes take neighbouring twiddles.

constexpr std::size_t kLaneCount = 4;
typedef float Lanes __attribute__((vector_size(kLaneCount * sizeof(float))));
constexpr std::size_t kVectors = kOutlinePoints / kLaneCount;
constexpr std::size_t kBlockVectors = kVectors / kLaneCount;  // a transposed block's stride
static_assert(kOutlinePoints >= 4 * kLaneCount, "the last two stages take four vectors a block");

// Links of a spectrum's energy sum made a step of its transform (there are
// some forty steps to 128 links).
constexpr std::size_t kEnergyLinks = 4;

struct Split {
  Lanes re[kVectors];
  Lanes im[kVectors];
};

Lanes lanesAt(const float* values) {
  Lanes lanes;
  std::memcpy(&lanes, values, sizeof lanes);
  return lanes;
}

Lanes broadcast(float value) { return Lanes{value, value, value, value}; }

constexpr unsigned bitsOf(std::size_t n) { return n <= 1 ? 0 : 1 + bitsOf(n / 2); }
constexpr unsigned kPointBits = bitsOf(kOutlinePoints);
static_assert((std::size_t{1} << kPointBits) == kOutlinePoints, "the transform takes a power of two points");

std::size_t reversedBits(std::size_t i, unsigned bits) {
  std::size_t r = 0;
  for (unsigned b = 0; b < bits; ++b) r |= ((i >> b) & 1u) << (bits - 1 - b);
  return r;
}

// The bit-reversed order in vectors: lane l of vector j takes point
// reverse(j + l N/4) = 4 reverse'(j) + reverse''(l), so vector j is the
// four points from 4 reverse'(j) with its middle two lanes swapped.
Lanes reversedLanes(Lanes fourPoints) { return __builtin_shufflevector(fourPoints, fourPoints, 0, 2, 1, 3); }

struct Twiddles {
  // Stage half's twiddle k, for the stages of the first arrangement: entry
  // half + k, the same in every lane.
  Lanes sameRe[kVectors]{};
  Lanes sameIm[kVectors]{};
  // Stage half's twiddles k to k + 3, for the last two stages: entry
  // (half + k) / 4.
  Lanes laneRe[kVectors]{};
  Lanes laneIm[kVectors]{};
  // Vector j of the first arrangement takes the four points from
  // 4 group[j], and the four from 4 r go to vector group[r].
  std::array<std::size_t, kVectors> group;

  Twiddles() {
    std::array<std::complex<float>, kOutlinePoints / 2> forward;
    for (std::size_t k = 0; k < forward.size(); ++k) {
      const double angle = -2.0 * kPi * static_cast<double>(k) / kOutlinePoints;
      forward[k] = std::complex<float>(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
    for (std::size_t half = 1; half < kVectors; half *= 2)
      for (std::size_t k = 0; k < half; ++k) {
        const std::complex<float> w = forward[k * (kOutlinePoints / (2 * half))];
        sameRe[half + k] = broadcast(w.real());
        sameIm[half + k] = broadcast(w.imag());
      }
    for (std::size_t half = kVectors; half < kOutlinePoints; half *= 2)
      for (std::size_t k = 0; k < half; k += kLaneCount)
        for (std::size_t l = 0; l < kLaneCount; ++l) {
          const std::complex<float> w = forward[(k + l) * (kOutlinePoints / (2 * half))];
          laneRe[(half + k) / kLaneCount][l] = w.real();
          laneIm[(half + k) / kLaneCount][l] = w.imag();
        }
    for (std::size_t j = 0; j < kVectors; ++j) group[j] = reversedBits(j, kPointBits - 2);
  }
};

const Twiddles& twiddles() {
  static const Twiddles table;
  return table;
}

// a, b <- a + w b, a - w b, the product written out: std::complex's
// operator* also mends infinities and NaNs, which these finite values never
// need.
inline void butterfly(Lanes& aRe, Lanes& aIm, Lanes& bRe, Lanes& bIm, Lanes wRe, Lanes wIm) {
  const Lanes tRe = wRe * bRe - wIm * bIm;
  const Lanes tIm = wRe * bIm + wIm * bRe;
  bRe = aRe - tRe;
  bIm = aIm - tIm;
  aRe = aRe + tRe;
  aIm = aIm + tIm;
}

// Stages half and 2 half of the first arrangement at once: the four vectors
// of a butterfly pair of the second stage held while both run. aside() runs
// once a step: work of another kind that the processor can do meanwhile.
template <typename Aside>
void stagePair(Split& v, std::size_t half, const Twiddles& w, Aside& aside) {
  for (std::size_t base = 0; base < kVectors; base += 4 * half)
    for (std::size_t k = 0; k < half; ++k) {
      const std::size_t a = base + k;
      const std::size_t b = a + half;
      const std::size_t c = b + half;
      const std::size_t d = c + half;
      Lanes aRe = v.re[a], aIm = v.im[a], bRe = v.re[b], bIm = v.im[b];
      Lanes cRe = v.re[c], cIm = v.im[c], dRe = v.re[d], dIm = v.im[d];
      butterfly(aRe, aIm, bRe, bIm, w.sameRe[half + k], w.sameIm[half + k]);
      butterfly(cRe, cIm, dRe, dIm, w.sameRe[half + k], w.sameIm[half + k]);
      butterfly(aRe, aIm, cRe, cIm, w.sameRe[2 * half + k], w.sameIm[2 * half + k]);
      butterfly(bRe, bIm, dRe, dIm, w.sameRe[3 * half + k], w.sameIm[3 * half + k]);
      v.re[a] = aRe, v.im[a] = aIm, v.re[b] = bRe, v.im[b] = bIm;
      v.re[c] = cRe, v.im[c] = cIm, v.re[d] = dRe, v.im[d] = dIm;
      aside();
    }
}

template <typename Aside>
void stage(Split& v, std::size_t half, const Twiddles& w, Aside& aside) {
  for (std::size_t base = 0; base < kVectors; base += 2 * half)
    for (std::size_t k = 0; k < half; ++k) {
      butterfly(v.re[base + k], v.im[base + k], v.re[base + k + half], v.im[base + k + half], w.sameRe[half + k],
                w.sameIm[half + k]);
      aside();
    }
}

void transpose(Lanes& r0, Lanes& r1, Lanes& r2, Lanes& r3) {
  const Lanes t0 = __builtin_shufflevector(r0, r1, 0, 4, 1, 5);
  const Lanes t1 = __builtin_shufflevector(r0, r1, 2, 6, 3, 7);
  const Lanes t2 = __builtin_shufflevector(r2, r3, 0, 4, 1, 5);
  const Lanes t3 = __builtin_shufflevector(r2, r3, 2, 6, 3, 7);
  r0 = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
  r1 = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
  r2 = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
  r3 = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// The transform of v, filled in the first arrangement in bit-reversed
// order. The last two stages run on the transposed blocks as they are
// made: block g becomes the vectors g, g + N/16, g + N/8 and g + 3N/16 of
// the second arrangement, the four that those stages pair. Each block's
// results go to done(g, re, im), vector i of them holding points
// 4 (g + i N/16) to 4 (g + i N/16) + 3. aside() as in stagePair.
template <typename Done, typename Aside>
void transformSplit(Split& v, Done&& done, Aside&& aside) {
  const Twiddles& w = twiddles();
  std::size_t half = 1;
  for (; 4 * half <= kVectors; half *= 4) stagePair(v, half, w, aside);
  if (half < kVectors) stage(v, half, w, aside);
  constexpr std::size_t kHalf = kVectors;  // the last two stages: N/4 and N/2
  for (std::size_t g = 0; g < kBlockVectors; ++g) {
    Lanes re[kLaneCount], im[kLaneCount];
    for (std::size_t i = 0; i < kLaneCount; ++i) {
      re[i] = v.re[kLaneCount * g + i];
      im[i] = v.im[kLaneCount * g + i];
    }
    transpose(re[0], re[1], re[2], re[3]);
    transpose(im[0], im[1], im[2], im[3]);
    const std::size_t first = (kHalf + kLaneCount * g) / kLaneCount;
    const std::size_t second = (2 * kHalf + kLaneCount * g) / kLaneCount;
    butterfly(re[0], im[0], re[1], im[1], w.laneRe[first], w.laneIm[first]);
    butterfly(re[2], im[2], re[3], im[3], w.laneRe[first], w.laneIm[first]);
    butterfly(re[0], im[0], re[2], im[2], w.laneRe[second], w.laneIm[second]);
    butterfly(re[1], im[1], re[3], im[3], w.laneRe[second + kHalf / kLaneCount], w.laneIm[second + kHalf / kLaneCount]);
    done(g, re, im);
    aside();
  }
}

// A query's spectrum split, for comparing it with many outlines: the
// splitting done once.
struct SplitQuery {
  float re[OutlineSpectrum::kPairs][kOutlinePoints];
  float im[OutlineSpectrum::kPairs][kOutlinePoints];

  explicit SplitQuery(const OutlineSpectrum& a) {
    for (std::size_t p = 0; p < OutlineSpectrum::kPairs; ++p)
      for (std::size_t m = 0; m < kOutlinePoints; ++m) {
        re[p][m] = a.pairs[p][m].real();
        im[p][m] = a.pairs[p][m].imag();
      }
  }
  void four(std::size_t p, std::size_t r, Lanes& aRe, Lanes& aIm) const {
    aRe = lanesAt(&re[p][kLaneCount * r]);
    aIm = lanesAt(&im[p][kLaneCount * r]);
  }
};

// Four points of an interleaved spectrum from `at`, split.
void splitFour(const float* at, Lanes& re, Lanes& im) {
  const Lanes low = lanesAt(at);
  const Lanes high = lanesAt(at + kLaneCount);
  re = __builtin_shufflevector(low, high, 0, 2, 4, 6);
  im = __builtin_shufflevector(low, high, 1, 3, 5, 7);
}

// The same read from the spectrum as it is, for a single comparison.
struct InterleavedQuery {
  const OutlineSpectrum& a;
  void four(std::size_t p, std::size_t r, Lanes& aRe, Lanes& aIm) const {
    splitFour(reinterpret_cast<const float*>(a.pairs[p].data()) + 2 * kLaneCount * r, aRe, aIm);
  }
};

// B[-m] for m = 4r to 4r + 3, split: the four points ending at N - 4r
// (point N being point 0) in reverse order.
void splitFourReversed(const float* b, std::size_t r, Lanes& re, Lanes& im) {
  constexpr std::size_t kValues = 2 * kOutlinePoints;
  float last[kLaneCount];
  if (r == 0) {
    std::memcpy(last, b + kValues - 2, 2 * sizeof(float));
    std::memcpy(last + 2, b, 2 * sizeof(float));
  } else {
    std::memcpy(last, b + kValues - 8 * r - 2, sizeof last);
  }
  const Lanes low = lanesAt(b + kValues - 8 * r - 6);
  const Lanes high = lanesAt(last);
  re = __builtin_shufflevector(high, low, 2, 0, 6, 4);
  im = __builtin_shufflevector(high, low, 3, 1, 7, 5);
}

// The largest real part of the transformed values, over N (the scalar
// loop's max over doubles: the same value, as converting a float to double
// keeps its order, and no order of comparison picks another but for the sign
// of a zero, which the distance does not see).
double largestCorrelation(Split& cross) {
  Lanes best = broadcast(-HUGE_VALF);
  transformSplit(
      cross,
      [&](std::size_t, const Lanes* re, const Lanes*) {
        for (std::size_t i = 0; i < kLaneCount; ++i) best = best < re[i] ? re[i] : best;
      },
      [] {});
  float largest = best[0];
  for (std::size_t l = 1; l < kLaneCount; ++l) largest = largest < best[l] ? best[l] : largest;
  return static_cast<double>(largest) / kOutlinePoints;
}

// `query` reads a's spectrum four points at a time.
template <typename Query>
double distanceTo(const Query& query, const OutlineSpectrum& a, const OutlineSpectrum& b) {
  if (!a.valid || !b.valid) return -1.0;
  const Twiddles& w = twiddles();
  // conj(A) B for the same order; the reversed b[-n] has the transform B[-m].
  // conj(A) = (x, -y) times (u, v) is (xu - (-y)v, xv + (-y)u), which is
  // (xu + yv, xv - yu) exactly, signed zeros included.
  Split same;
  Split reversed;
  for (std::size_t r = 0; r < kVectors; ++r) {
    Lanes sameRe = broadcast(0.0f), sameIm = broadcast(0.0f);
    Lanes reversedRe = broadcast(0.0f), reversedIm = broadcast(0.0f);
    for (std::size_t p = 0; p < OutlineSpectrum::kPairs; ++p) {
      const float* pair = reinterpret_cast<const float*>(b.pairs[p].data());
      Lanes aRe, aIm, bRe, bIm, cRe, cIm;
      query.four(p, r, aRe, aIm);
      splitFour(pair + 2 * kLaneCount * r, bRe, bIm);
      splitFourReversed(pair, r, cRe, cIm);
      sameRe += aRe * bRe + aIm * bIm;
      sameIm += aRe * bIm - aIm * bRe;
      reversedRe += aRe * cRe + aIm * cIm;
      reversedIm += aRe * cIm - aIm * cRe;
    }
    const std::size_t j = w.group[r];
    same.re[j] = reversedLanes(sameRe);
    same.im[j] = reversedLanes(-sameIm);
    reversed.re[j] = reversedLanes(reversedRe);
    reversed.im[j] = reversedLanes(-reversedIm);
  }
  const double best = std::max(largestCorrelation(same), largestCorrelation(reversed));
  return std::sqrt(std::fmax(0.0, a.energy + b.energy - 2.0 * best) / kOutlinePoints);
}

}  // namespace

bool describeOutlineWords(const unsigned int* words, unsigned short width, unsigned short height,
                          OutlineDescriptor& outline) {
  outline.values.clear();
  if (!words || width == 0 || height == 0) return false;
  return outlineOfSamples(width, height, outline,
                          [&](std::size_t x, std::size_t y) { return VyxIsShapeWord(words[y * width + x]); });
}

bool describeOutlineImage(VyxPixelImage& image, OutlineDescriptor& outline) {
  outline.values.clear();
  if (image.GetBitsPerPixel() != kSectionBitsPerPixel) return false;
  int width = 0;
  int height = 0;
  image.GetSize(width, height);
  const unsigned char* pixels = image.GetPixels();
  if (!pixels || width <= 0 || height <= 0) return false;
  return outlineOfSamples(width, height, outline, [&](std::size_t x, std::size_t y) {
    const unsigned char* pixel = pixels + (y * static_cast<std::size_t>(width) + x) * kSectionBytesPerPixel;
    return VyxIsShapeWord(pixel[0] | (static_cast<unsigned int>(pixel[1]) << kGreenShift) |
                          (static_cast<unsigned int>(pixel[2]) << kBlueShift));
  });
}

bool describeOutlineFile(const std::string& path, OutlineDescriptor& outline) {
  outline.values.clear();
  const VyxPixelImagePtr image(VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0, nullptr));
  return image && describeOutlineImage(*image, outline);
}

OutlineSpectrum outlineSpectrum(const OutlineDescriptor& outline) {
  OutlineSpectrum spectrum;
  if (outline.values.size() != kOutlineValueCount) return spectrum;
  const Twiddles& w = twiddles();
  for (std::size_t p = 0; p < OutlineSpectrum::kPairs; ++p) {
    const std::size_t re = 2 * p;
    const std::size_t im = 2 * p + 1;
    const float* x = &outline.values[re * kOutlinePoints];
    static const float kNothing[kOutlinePoints] = {};
    const float* y = im < kOutlineChannels ? &outline.values[im * kOutlinePoints] : kNothing;
    Split v;
    for (std::size_t j = 0; j < kVectors; ++j) {
      v.re[j] = reversedLanes(lanesAt(x + kLaneCount * w.group[j]));
      v.im[j] = reversedLanes(lanesAt(y + kLaneCount * w.group[j]));
    }
    float* pair = reinterpret_cast<float*>(spectrum.pairs[p].data());
    auto store = [&](std::size_t g, const Lanes* re, const Lanes* im) {
      for (std::size_t i = 0; i < kLaneCount; ++i) {
        const Lanes low = __builtin_shufflevector(re[i], im[i], 0, 4, 1, 5);
        const Lanes high = __builtin_shufflevector(re[i], im[i], 2, 6, 3, 7);
        float* at = pair + 2 * kLaneCount * (g + i * kBlockVectors);
        std::memcpy(at, &low, sizeof low);
        std::memcpy(at + kLaneCount, &high, sizeof high);
      }
    };
    // The energy is one long chain of additions, each waiting for the one
    // before: a few links a step of the transform, which does not wait.
    std::size_t i = 0;
    auto energy = [&] {
      for (std::size_t n = 0; n < kEnergyLinks && i < kOutlinePoints; ++n, ++i) {
        spectrum.energy += static_cast<double>(x[i]) * x[i] + static_cast<double>(y[i]) * y[i];
      }
    };
    transformSplit(v, store, energy);
    while (i < kOutlinePoints) energy();
  }
  spectrum.valid = true;
  return spectrum;
}

void outlineDistances(const OutlineSpectrum& query, const OutlineSpectrum* const* candidates, std::size_t count,
                      double* out) {
  if (!query.valid) {
    std::fill(out, out + count, -1.0);
    return;
  }
  const SplitQuery split(query);
  for (std::size_t i = 0; i < count; ++i) out[i] = distanceTo(split, query, *candidates[i]);
}

std::vector<double> outlineDistances(const OutlineSpectrum& query, const std::vector<OutlineSpectrum>& candidates) {
  std::vector<const OutlineSpectrum*> pointers(candidates.size());
  for (std::size_t i = 0; i < candidates.size(); ++i) pointers[i] = &candidates[i];
  std::vector<double> distances(candidates.size());
  outlineDistances(query, pointers.data(), pointers.size(), distances.data());
  return distances;
}

double outlineDistance(const OutlineSpectrum& a, const OutlineSpectrum& b) {
  return distanceTo(InterleavedQuery{a}, a, b);
}

double outlineDistance(const OutlineDescriptor& a, const OutlineDescriptor& b) {
  return outlineDistance(outlineSpectrum(a), outlineSpectrum(b));
}

}  // namespace plm_shapesearch
