#include "OutlineDescriptor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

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

using Spectrum = std::array<std::complex<float>, kOutlinePoints>;

struct Twiddles {
  std::array<std::complex<float>, kOutlinePoints / 2> forward;
  Twiddles() {
    for (std::size_t k = 0; k < forward.size(); ++k) {
      const double angle = -2.0 * kPi * static_cast<double>(k) / kOutlinePoints;
      forward[k] = std::complex<float>(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
  }
};

const Twiddles& twiddles() {
  static const Twiddles table;
  return table;
}

constexpr unsigned bitsOf(std::size_t n) { return n <= 1 ? 0 : 1 + bitsOf(n / 2); }
constexpr unsigned kPointBits = bitsOf(kOutlinePoints);
static_assert((std::size_t{1} << kPointBits) == kOutlinePoints, "the transform takes a power of two points");

std::size_t reversedBits(std::size_t i) {
  std::size_t r = 0;
  for (unsigned b = 0; b < kPointBits; ++b) r |= ((i >> b) & 1u) << (kPointBits - 1 - b);
  return r;
}

// The product written out: std::complex's operator* also mends infinities
// and NaNs (a library call a product), which these finite values never need.
std::complex<float> times(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// In place, iterative radix 2: X[m] = sum x[n] exp(-2 pi j m n / N).
void transform(Spectrum& values) {
  for (std::size_t i = 0; i < kOutlinePoints; ++i) {
    const std::size_t j = reversedBits(i);
    if (j > i) std::swap(values[i], values[j]);
  }
  const Twiddles& table = twiddles();
  for (std::size_t half = 1; half < kOutlinePoints; half *= 2) {
    const std::size_t stride = kOutlinePoints / (2 * half);
    for (std::size_t block = 0; block < kOutlinePoints; block += 2 * half)
      for (std::size_t k = 0; k < half; ++k) {
        const std::complex<float> t = times(table.forward[k * stride], values[block + k + half]);
        values[block + k + half] = values[block + k] - t;
        values[block + k] += t;
      }
  }
}

// The largest real part over all shifts of sum_n conj(a[n]) b[n + shift],
// from the cross spectrum conj(A) B (the inverse transform, by conjugates).
double largestCorrelation(Spectrum& cross) {
  for (std::complex<float>& v : cross) v = std::conj(v);
  transform(cross);
  double best = -HUGE_VAL;
  for (const std::complex<float>& v : cross) best = std::max(best, static_cast<double>(v.real()));
  return best / kOutlinePoints;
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
  for (std::size_t p = 0; p < OutlineSpectrum::kPairs; ++p) {
    Spectrum& pair = spectrum.pairs[p];
    const std::size_t re = 2 * p;
    const std::size_t im = 2 * p + 1;
    for (std::size_t i = 0; i < kOutlinePoints; ++i) {
      const float x = outline.values[re * kOutlinePoints + i];
      const float y = im < kOutlineChannels ? outline.values[im * kOutlinePoints + i] : 0.0f;
      pair[i] = std::complex<float>(x, y);
      spectrum.energy += static_cast<double>(x) * x + static_cast<double>(y) * y;
    }
    transform(pair);
  }
  spectrum.valid = true;
  return spectrum;
}

double outlineDistance(const OutlineSpectrum& a, const OutlineSpectrum& b) {
  if (!a.valid || !b.valid) return -1.0;
  // conj(A) B for the same order; the reversed b[-n] has the transform B[-m].
  Spectrum same{};
  Spectrum reversed{};
  for (std::size_t p = 0; p < OutlineSpectrum::kPairs; ++p)
    for (std::size_t m = 0; m < kOutlinePoints; ++m) {
      const std::complex<float> conjA = std::conj(a.pairs[p][m]);
      same[m] += times(conjA, b.pairs[p][m]);
      reversed[m] += times(conjA, b.pairs[p][(kOutlinePoints - m) % kOutlinePoints]);
    }
  const double best = std::max(largestCorrelation(same), largestCorrelation(reversed));
  return std::sqrt(std::fmax(0.0, a.energy + b.energy - 2.0 * best) / kOutlinePoints);
}

double outlineDistance(const OutlineDescriptor& a, const OutlineDescriptor& b) {
  return outlineDistance(outlineSpectrum(a), outlineSpectrum(b));
}

}  // namespace plm_shapesearch
