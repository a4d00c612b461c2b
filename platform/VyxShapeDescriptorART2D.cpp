#include "VyxShapeDescriptorART2D.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "internal/CpuFeatures.h"
#if VYX_SSE2_BASELINE
#include <emmintrin.h>
#include <xmmintrin.h>
#endif

namespace {

constexpr float kPi = 3.14159265358979f;
constexpr float kHalf = 0.5f;

bool isValidOrder(unsigned short order) { return order >= 1 && order <= VyxShapeDescriptorART2D::kMaxOrder; }

// Orders 1 and 1 leave only F_00, which normalises the rest: no value at all.
bool hasValues(unsigned short radialOrder, unsigned short angularOrder) { return radialOrder > 1 || angularOrder > 1; }

// The shape is kept as runs of consecutive shape pixels along rows: far
// fewer than pixels, and the centroid and the farthest pixel follow from
// their ends alone.
struct ShapeRun {
  unsigned short y;
  unsigned short first;  // columns first .. last, inclusive
  unsigned short last;
};

// Section pictures are long stretches of one word, so the luminance of the
// previous word is reused while the word repeats.
class ShapeClassifier {
 public:
  bool isShape(unsigned int word) {
    if (word != _word) {
      _word = word;
      _isShape = VyxIsShapeWord(word);
    }
    return _isShape;
  }

 private:
  unsigned int _word = 0;
  bool _isShape = VyxIsShapeWord(0);
};

// The first column from `x` on whose word is not `word`: the words that
// repeat one just classified need no look of their own, and most of a
// section picture is such repeats (four words a comparison with SSE2).
unsigned skipRepeats(const unsigned int* row, unsigned x, unsigned width, unsigned int word) {
#if VYX_SSE2_BASELINE
  constexpr unsigned kWordsPerVector = 4;
  constexpr int kAllEqual = 0xFFFF;
  const __m128i repeated = _mm_set1_epi32(static_cast<int>(word));
  while (x + kWordsPerVector <= width) {
    const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row + x));
    const int equal = _mm_movemask_epi8(_mm_cmpeq_epi32(next, repeated));
    if (equal != kAllEqual) return x + static_cast<unsigned>(__builtin_ctz(~equal & kAllEqual)) / kWordsPerVector;
    x += kWordsPerVector;
  }
#endif
  while (x < width && row[x] == word) ++x;
  return x;
}

std::vector<ShapeRun> collectShapeRuns(const unsigned int* words, unsigned short width, unsigned short height) {
  std::vector<ShapeRun> runs;
  ShapeClassifier classifier;
  for (unsigned y = 0; y < height; ++y) {
    const unsigned int* row = words + static_cast<std::size_t>(y) * width;
    unsigned x = 0;
    while (x < width) {
      while (x < width && !classifier.isShape(row[x])) x = skipRepeats(row, x + 1, width, row[x]);
      if (x == width) break;
      const unsigned first = x;
      while (x < width && classifier.isShape(row[x])) x = skipRepeats(row, x + 1, width, row[x]);
      runs.push_back(ShapeRun{static_cast<unsigned short>(y), static_cast<unsigned short>(first),
                              static_cast<unsigned short>(x - 1)});
    }
  }
  return runs;
}

struct ShapeFrame {
  double centreX = 0.0;
  double centreY = 0.0;
  double radius = 0.0;
  double inverseRadius = 0.0;
};

// The unit circle lies at kRadiusPerRmsRadius times the shape's RMS radius
// about its centroid. The farthest pixel, the obvious choice, moves with a
// single stray pixel and with the raster's steps when a section turns; the
// RMS radius is an average over every pixel and barely moves. 1.6 gave the
// best retrieval of real silhouettes among 1.4 .. 2.1 (a rod's ends lie at
// 1.73 times its RMS radius, a disc's edge at 1.41), whatever the orders.
constexpr double kRadiusPerRmsRadius = 1.6;
// A pixel is a unit square, whose own second moment about its centre is
// 1/12 + 1/12: added to that of the centres, so that a shape of one pixel
// has a radius too and small figures keep the scale of large ones.
constexpr double kPixelSecondMoment = 1.0 / 6.0;

// Sum of (first + i - centre)^2 for i = 0 .. length - 1, in closed form.
double sumOfSquaredOffsets(double first, double length, double centre) {
  const double u = first - centre;
  return length * u * u + u * length * (length - 1.0) + (length - 1.0) * length * (2.0 * length - 1.0) / 6.0;
}

ShapeFrame frameOf(const std::vector<ShapeRun>& runs) {
  // Integer sums are exact: below 65536^3 for any image the sizes allow.
  std::uint64_t count = 0;
  std::uint64_t sumX = 0;
  std::uint64_t sumY = 0;
  for (const ShapeRun& run : runs) {
    const std::uint64_t length = run.last - run.first + 1u;
    count += length;
    sumX += (static_cast<std::uint64_t>(run.first) + run.last) * length / 2;  // the run's columns, summed
    sumY += static_cast<std::uint64_t>(run.y) * length;
  }
  ShapeFrame frame;
  const double pixelCount = static_cast<double>(count);
  frame.centreX = static_cast<double>(sumX) / pixelCount;
  frame.centreY = static_cast<double>(sumY) / pixelCount;
  double sumSquared = 0.0;
  for (const ShapeRun& run : runs) {
    const double length = run.last - run.first + 1.0;
    const double dy = run.y - frame.centreY;
    sumSquared += sumOfSquaredOffsets(run.first, length, frame.centreX) + length * dy * dy;
  }
  frame.radius = kRadiusPerRmsRadius * std::sqrt(sumSquared / pixelCount + kPixelSecondMoment);
  frame.inverseRadius = 1.0 / frame.radius;
  return frame;
}

// The runs cut to the unit circle: pixels whose centres lie beyond it are
// left out, since the basis is defined on the disc only. Some pixel always
// stays, as no shape lies wholly beyond its own RMS radius.
std::vector<ShapeRun> runsWithinCircle(const std::vector<ShapeRun>& runs, const ShapeFrame& frame) {
  std::vector<ShapeRun> kept;
  kept.reserve(runs.size());
  const double radiusSquared = frame.radius * frame.radius;
  for (const ShapeRun& run : runs) {
    const double dy = run.y - frame.centreY;
    const double reachSquared = radiusSquared - dy * dy;
    if (reachSquared < 0.0) continue;
    const double reach = std::sqrt(reachSquared);
    const double first = std::max<double>(run.first, std::ceil(frame.centreX - reach));
    const double last = std::min<double>(run.last, std::floor(frame.centreX + reach));
    if (first > last) continue;
    kept.push_back(ShapeRun{run.y, static_cast<unsigned short>(first), static_cast<unsigned short>(last)});
  }
  return kept;
}

std::uint64_t pixelCountOf(const std::vector<ShapeRun>& runs) {
  std::uint64_t count = 0;
  for (const ShapeRun& run : runs) count += run.last - run.first + 1u;
  return count;
}

// The transform works on kLanes pixels at once as one Vec (GCC and Clang
// lower its arithmetic to SSE instructions on baseline x86-64, and to the
// matching ones elsewhere), and on chunks of kChunkVecs Vecs, whose factors
// stay in the first-level cache while every coefficient is summed over them.
// Sums are float within a chunk (at most kChunkVecs terms of size <= 2 per
// lane) and double across chunks, so rounding stays near float precision
// whatever the number of pixels.
constexpr std::size_t kLanes = 4;
typedef float Vec __attribute__((vector_size(kLanes * sizeof(float))));
constexpr std::size_t kChunkVecs = 64;
constexpr std::size_t kChunkPixels = kChunkVecs * kLanes;
// Radial orders summed together, in registers, in one sweep over a chunk.
constexpr unsigned kRadialGroup = 4;

// cos(pi rho) and sin(pi rho) for rho in [0, 1], as sin(x) and cos(x) with
// x = pi (1/2 - rho) in [-pi/2, pi/2]: the Taylor series to x^11 and x^12
// err by less than (pi/2)^13 / 13!, about 6e-8, which is float precision,
// at a fraction of the cost of cosf and sinf.
void cosSinPi(Vec rho, Vec& cosine, Vec& sine) {
  constexpr float s3 = -1.0f / 6.0f;
  constexpr float s5 = 1.0f / 120.0f;
  constexpr float s7 = -1.0f / 5040.0f;
  constexpr float s9 = 1.0f / 362880.0f;
  constexpr float s11 = -1.0f / 39916800.0f;
  constexpr float c2 = -1.0f / 2.0f;
  constexpr float c4 = 1.0f / 24.0f;
  constexpr float c6 = -1.0f / 720.0f;
  constexpr float c8 = 1.0f / 40320.0f;
  constexpr float c10 = -1.0f / 3628800.0f;
  constexpr float c12 = 1.0f / 479001600.0f;
  const Vec x = kPi * (kHalf - rho);
  const Vec x2 = x * x;
  cosine = x * (1.0f + x2 * (s3 + x2 * (s5 + x2 * (s7 + x2 * (s9 + x2 * s11)))));
  sine = 1.0f + x2 * (c2 + x2 * (c4 + x2 * (c6 + x2 * (c8 + x2 * (c10 + x2 * c12)))));
}

// One chunk of pixels, factor by factor. The coefficient F_nm of the chunk
// is the sum of radial[n] * angular while angular holds exp(-j m theta); it
// moves on to the next m by one complex multiplication with step.
struct Chunk {
  std::size_t vecs = 0;
  std::vector<Vec> radial;  // R_n(rho) for n > 0, kChunkVecs per order from n = 1; R_0 = 1 is implied
  Vec angularRe[kChunkVecs];
  Vec angularIm[kChunkVecs];
  Vec stepRe[kChunkVecs];  // exp(-j theta)
  Vec stepIm[kChunkVecs];
};

// Walks the pixels of the runs in order, kChunkPixels at a time.
class PixelCursor {
 public:
  explicit PixelCursor(const std::vector<ShapeRun>& runs) : _runs(runs) {}
  bool done() const { return _run == _runs.size(); }
  // Writes up to kChunkPixels pixel positions relative to the centroid;
  // returns how many.
  std::size_t next(const ShapeFrame& frame, float* dx, float* dy) {
    std::size_t count = 0;
    while (count < kChunkPixels && !done()) {
      const ShapeRun& run = _runs[_run];
      if (_x < run.first) _x = run.first;
      const float rowDy = static_cast<float>(run.y - frame.centreY);
      for (; _x <= run.last && count < kChunkPixels; ++_x, ++count) {
        dx[count] = static_cast<float>(_x - frame.centreX);
        dy[count] = rowDy;
      }
      if (_x > run.last) {
        ++_run;
        _x = 0;
      }
    }
    return count;
  }

 private:
  const std::vector<ShapeRun>& _runs;
  std::size_t _run = 0;
  unsigned _x = 0;
};

Vec vecAt(const float* lanes) {
  Vec v;
  std::memcpy(&v, lanes, sizeof v);
  return v;
}

Vec squareRoot(Vec v) {
#if VYX_SSE2_BASELINE
  return _mm_sqrt_ps(v);
#else
  for (std::size_t l = 0; l < kLanes; ++l) v[l] = std::sqrt(v[l]);
  return v;
#endif
}

// Added to a squared distance before dividing by it, so that a pixel at the
// centroid (distance 0) gets the angular step 0 instead of 0/0. Far below any
// non-zero squared distance: an offset from the centroid is a multiple of
// 1/count, at least 2e-10 for the largest image, and its square 5e-20.
constexpr float kNoAngleGuard = 1e-30f;

// Fills the chunk from the cursor. Lanes past the last pixel get angular
// factor 0 and add nothing; so does every m > 0 for a pixel at the
// centroid, which has no angle.
void loadChunk(PixelCursor& cursor, const ShapeFrame& frame, unsigned radialOrder, Chunk& chunk) {
  alignas(Vec) float dx[kChunkPixels];
  alignas(Vec) float dy[kChunkPixels];
  const std::size_t count = cursor.next(frame, dx, dy);
  chunk.vecs = (count + kLanes - 1) / kLanes;
  for (std::size_t i = count; i < chunk.vecs * kLanes; ++i) dx[i] = dy[i] = 0.0f;
  const Vec zero = {};
  const Vec one = zero + 1.0f;
  const float inverseRadius = static_cast<float>(frame.inverseRadius);
  for (std::size_t v = 0; v < chunk.vecs; ++v) {
    const Vec vx = vecAt(dx + v * kLanes);
    const Vec vy = vecAt(dy + v * kLanes);
    const Vec squared = vx * vx + vy * vy;
    const Vec distance = squareRoot(squared);
    const Vec inverse = distance / (squared + kNoAngleGuard);
    chunk.stepRe[v] = vx * inverse;
    chunk.stepIm[v] = -vy * inverse;  // conjugate basis: exp(-j m theta)
    chunk.angularRe[v] = one;
    chunk.angularIm[v] = zero;
    // A pixel on the circle may land a rounding error beyond rho = 1; cosPi
    // stays exact to float precision that far out, so rho is not clamped.
    const Vec rho = distance * inverseRadius;

    // 2 cos(pi n rho) as twice the real part of exp(j pi rho)^n: repeated
    // rotation keeps its rounding error growing with n, where the shorter
    // Chebyshev recurrence would let it grow with n^2 near rho = 0 and 1.
    Vec stepCos;
    Vec stepSin;
    cosSinPi(rho, stepCos, stepSin);
    Vec powerRe = stepCos;
    Vec powerIm = stepSin;
    for (unsigned n = 1; n < radialOrder; ++n) {
      if (n > 1) {
        const Vec nextRe = powerRe * stepCos - powerIm * stepSin;
        powerIm = powerRe * stepSin + powerIm * stepCos;
        powerRe = nextRe;
      }
      chunk.radial[(n - 1) * kChunkVecs + v] = 2.0f * powerRe;
    }
  }
  for (std::size_t i = count; i < chunk.vecs * kLanes; ++i) chunk.angularRe[i / kLanes][i % kLanes] = 0.0f;
}

float laneSum(Vec v) {
  float sum = 0.0f;
  for (std::size_t l = 0; l < kLanes; ++l) sum += v[l];
  return sum;
}

// Adds the chunk's share of F_nm for n = firstN .. firstN + G - 1 at the
// angular order that the chunk holds. G is a constant so that the G pairs of
// sums live in registers for the whole sweep. The group that starts at n = 0
// also moves the angular factors on to this order first (advance), saving a
// sweep of its own; its n = 0 needs no product, R_0 being 1.
template <unsigned G, bool kFromR0>
void sumRadialGroup(Chunk& chunk, unsigned firstN, bool advance, double* re, double* im, unsigned angularOrder,
                    unsigned m) {
  Vec sumRe[G] = {};
  Vec sumIm[G] = {};
  for (std::size_t v = 0; v < chunk.vecs; ++v) {
    Vec aRe = chunk.angularRe[v];
    Vec aIm = chunk.angularIm[v];
    if (advance) {
      const Vec nextRe = aRe * chunk.stepRe[v] - aIm * chunk.stepIm[v];
      aIm = aRe * chunk.stepIm[v] + aIm * chunk.stepRe[v];
      aRe = nextRe;
      chunk.angularRe[v] = aRe;
      chunk.angularIm[v] = aIm;
    }
    for (unsigned g = 0; g < G; ++g) {
      const unsigned n = firstN + g;
      if (kFromR0 && g == 0) {
        sumRe[0] += aRe;
        sumIm[0] += aIm;
        continue;
      }
      const Vec r = chunk.radial[(n - 1) * kChunkVecs + v];
      sumRe[g] += r * aRe;
      sumIm[g] += r * aIm;
    }
  }
  for (unsigned g = 0; g < G; ++g) {
    const std::size_t cell = static_cast<std::size_t>(firstN + g) * angularOrder + m;
    re[cell] += laneSum(sumRe[g]);
    im[cell] += laneSum(sumIm[g]);
  }
}

// G is a template argument, so each group size has its own sweep.
template <bool kFromR0>
void sumRadialGroupOfSize(unsigned size, Chunk& chunk, unsigned firstN, bool advance, double* re, double* im,
                          unsigned angularOrder, unsigned m) {
  switch (size) {
    case 4:
      sumRadialGroup<4, kFromR0>(chunk, firstN, advance, re, im, angularOrder, m);
      break;
    case 3:
      sumRadialGroup<3, kFromR0>(chunk, firstN, advance, re, im, angularOrder, m);
      break;
    case 2:
      sumRadialGroup<2, kFromR0>(chunk, firstN, advance, re, im, angularOrder, m);
      break;
    case 1:
      sumRadialGroup<1, kFromR0>(chunk, firstN, advance, re, im, angularOrder, m);
      break;
    default:
      break;
  }
}

void sumChunkAtOrder(Chunk& chunk, unsigned radialOrder, unsigned angularOrder, unsigned m, double* re, double* im) {
  static_assert(kRadialGroup == 4, "sumRadialGroupOfSize has a case for every size up to kRadialGroup");
  const unsigned firstSize = std::min(radialOrder, kRadialGroup);
  sumRadialGroupOfSize<true>(firstSize, chunk, 0, m > 0, re, im, angularOrder, m);
  for (unsigned n = firstSize; n < radialOrder; n += kRadialGroup)
    sumRadialGroupOfSize<false>(std::min(radialOrder - n, kRadialGroup), chunk, n, false, re, im, angularOrder, m);
}

// Sums conj(exp(j m theta)) R_n(rho) over the shape pixels into re/im, each
// radialOrder x angularOrder, n-major. The 1/(2 pi) of the basis cancels in
// the normalised values and is left out.
void accumulateCoefficients(const std::vector<ShapeRun>& runs, const ShapeFrame& frame, unsigned radialOrder,
                            unsigned angularOrder, std::vector<double>& re, std::vector<double>& im) {
  const std::size_t cells = static_cast<std::size_t>(radialOrder) * angularOrder;
  re.assign(cells, 0.0);
  im.assign(cells, 0.0);
  Chunk chunk;
  chunk.radial.resize(static_cast<std::size_t>(radialOrder - 1) * kChunkVecs);
  PixelCursor cursor(runs);
  while (!cursor.done()) {
    loadChunk(cursor, frame, radialOrder, chunk);
    for (unsigned m = 0; m < angularOrder; ++m)
      sumChunkAtOrder(chunk, radialOrder, angularOrder, m, re.data(), im.data());
  }
}

bool sameRuns(const std::vector<ShapeRun>& a, const std::vector<ShapeRun>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const ShapeRun& x, const ShapeRun& y) {
           return x.y == y.y && x.first == y.first && x.last == y.last;
         });
}

// The sums of the last transform on each thread, with the shape they were
// taken over. The sum of a cell (n, m) is the same sequence of float
// operations whatever the orders: the chunks, the angular factors and
// R_1 .. R_n do not depend on them, and each cell has sums of its own. So a
// second run over the same shape at orders within the first's (a picture's
// signature after its search descriptor, 3 x 12 within 6 x 12) takes its
// cells from the first, bit for bit, instead of a second pass.
struct KeptSums {
  std::vector<ShapeRun> shape;  // before the cut to the circle, which follows from it
  unsigned radialOrder = 0;
  unsigned angularOrder = 0;
  std::vector<double> re;
  std::vector<double> im;

  bool holds(const std::vector<ShapeRun>& runs, unsigned radial, unsigned angular) const {
    return radial <= radialOrder && angular <= angularOrder && sameRuns(runs, shape);
  }
};

KeptSums& keptSums() {
  thread_local KeptSums kept;
  return kept;
}

// (n + m)^exponent; exactly 1 for the exponent 0, whatever the order.
double orderWeight(unsigned n, unsigned m, float exponent) {
  return exponent == 0.0f ? 1.0 : std::pow(static_cast<double>(n + m), static_cast<double>(exponent));
}

}  // namespace

VyxShapeDescriptorART2D::VyxShapeDescriptorART2D() = default;

VyxShapeDescriptorART2D::~VyxShapeDescriptorART2D() = default;

void VyxShapeDescriptorART2D::SetImage(const unsigned int* words, unsigned short width, unsigned short height) {
  _words = words;
  _width = width;
  _height = height;
  _values.clear();
  _coefficients.clear();
}

void VyxShapeDescriptorART2D::SetParameters(unsigned short radialOrder, unsigned short angularOrder, float exponent) {
  _radialOrder = radialOrder;
  _angularOrder = angularOrder;
  _exponent = exponent;
  _values.clear();
  _coefficients.clear();
}

int VyxShapeDescriptorART2D::Run() {
  _values.clear();
  _coefficients.clear();
  if (!_words || _width == 0 || _height == 0) return VyxShapeNoImage;
  if (!isValidOrder(_radialOrder) || !isValidOrder(_angularOrder) || !hasValues(_radialOrder, _angularOrder))
    return VyxShapeBadOrder;
  if (!std::isfinite(_exponent)) return VyxShapeBadExponent;

  const std::vector<ShapeRun> shapeRuns = collectShapeRuns(_words, _width, _height);
  if (shapeRuns.empty()) return VyxShapeNoShape;
  const ShapeFrame frame = frameOf(shapeRuns);
  const std::vector<ShapeRun> runs = runsWithinCircle(shapeRuns, frame);
  if (runs.empty()) return VyxShapeNoShape;  // cannot happen (see runsWithinCircle); never divide by 0

  KeptSums& kept = keptSums();
  if (!kept.holds(shapeRuns, _radialOrder, _angularOrder)) {
    // Emptied first: an exception below must not leave sums beside the
    // wrong shape.
    kept.shape.clear();
    kept.radialOrder = kept.angularOrder = 0;
    accumulateCoefficients(runs, frame, _radialOrder, _angularOrder, kept.re, kept.im);
    kept.shape = shapeRuns;
    kept.radialOrder = _radialOrder;
    kept.angularOrder = _angularOrder;
  }
  const std::vector<double>& re = kept.re;
  const std::vector<double>& im = kept.im;
  const unsigned keptAngular = kept.angularOrder;

  // F_00 sums R_0 = 1 over the pixels within the circle: it is their count,
  // taken exactly. Dividing by it makes the values ratios to the shape's
  // area; dividing by the sum of the magnitudes instead loses that ratio and
  // retrieves real silhouettes worse (573 against 641 of 990 at orders 3 and
  // 12, 634 against 691 at orders 5 and 20 with exponent -0.5).
  const double norm = static_cast<double>(pixelCountOf(runs));
  const std::size_t cells = static_cast<std::size_t>(_radialOrder) * _angularOrder - 1;
  std::vector<float> values;
  std::vector<std::complex<float>> coefficients;
  values.reserve(cells);
  coefficients.reserve(cells);
  for (unsigned n = 0; n < _radialOrder; ++n) {
    for (unsigned m = 0; m < _angularOrder; ++m) {
      if (n == 0 && m == 0) continue;
      const std::size_t cell = static_cast<std::size_t>(n) * keptAngular + m;
      const double scale = orderWeight(n, m, _exponent) / norm;
      const double value = scale * std::hypot(re[cell], im[cell]);
      if (!(value <= FLT_MAX)) return VyxShapeValueOverflow;
      values.push_back(static_cast<float>(value));
      coefficients.emplace_back(static_cast<float>(scale * re[cell]), static_cast<float>(scale * im[cell]));
    }
  }
  _values.swap(values);
  _coefficients.swap(coefficients);
  return VyxShapeOK;
}

int VyxShapeDescriptorART2D::GetDescriptor(float*& values, unsigned short& count) {
  values = nullptr;
  count = 0;
  if (_values.empty()) return VyxShapeNotComputed;
  values = new float[_values.size()];
  std::copy(_values.begin(), _values.end(), values);
  count = static_cast<unsigned short>(_values.size());
  return VyxShapeOK;
}

int VyxShapeDescriptorART2D::GetCoefficients(std::vector<std::complex<float>>& coefficients) const {
  coefficients = _coefficients;
  return _coefficients.empty() ? VyxShapeNotComputed : VyxShapeOK;
}
