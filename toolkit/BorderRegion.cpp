#include "BorderRegion.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>

#include "BackgroundPrepass.h"

namespace plm_toolkit {

namespace {

constexpr int kGridShift = 4;  // 16 levels per channel
constexpr int kGridLevels = 256 >> kGridShift;
constexpr uint8_t kOutside = 0;
constexpr uint8_t kCandidate = 1;

struct Seed {
  int x;
  int y;
};

template <typename Visit>
void forEachBorderPixel(int width, int height, Visit visit) {
  for (int x = 0; x < width; ++x) {
    visit(x, 0);
    if (height > 1) visit(x, height - 1);
  }
  for (int y = 1; y + 1 < height; ++y) {
    visit(0, y);
    if (width > 1) visit(width - 1, y);
  }
}

int medianOf(const std::array<uint32_t, 256>& histogram, uint32_t total) {
  uint32_t seen = 0;
  for (int value = 0; value < 256; ++value) {
    seen += histogram[value];
    if (2 * seen >= total) return value;
  }
  return 255;
}

// One byte per pixel: kCandidate where the pixel may belong to the region.
// Written as a plain loop over bytes so the compiler can vectorise it; this
// pass is most of the pre-pass's cost on photos.
template <int kBytes>
void markCandidates(const unsigned char* pixels, size_t count, Rgb8 dominant, bool hasDominant, int tolerance,
                    uint8_t* mask) {
  const int r0 = dominant.r, g0 = dominant.g, b0 = dominant.b;
  const int limit = hasDominant ? tolerance : -1;
  for (size_t i = 0; i < count; ++i) {
    const unsigned char* p = pixels + i * kBytes;
    const int dr = std::abs(p[0] - r0);
    const int dg = std::abs(p[1] - g0);
    const int db = std::abs(p[2] - b0);
    bool candidate = std::max(dr, std::max(dg, db)) <= limit;
    if (kBytes == 4) candidate = candidate || p[3] < kOpaqueAlpha;
    mask[i] = candidate ? kCandidate : kOutside;
  }
}

void paintRun(unsigned char* first, int pixels, int bytesPerPixel, Rgb8 paint) {
  for (int i = 0; i < pixels; ++i, first += bytesPerPixel) {
    first[0] = paint.r;
    first[1] = paint.g;
    first[2] = paint.b;
  }
}

}  // namespace

bool dominantBorderColour(const unsigned char* pixels, int width, int height, int bytesPerPixel, Rgb8& colour) {
  std::vector<uint32_t> cells(kGridLevels * kGridLevels * kGridLevels, 0);
  auto opaque = [&](const unsigned char* p) { return bytesPerPixel < 4 || p[3] >= kOpaqueAlpha; };
  auto pixelAt = [&](int x, int y) {
    return pixels + (static_cast<size_t>(y) * width + x) * bytesPerPixel;
  };
  auto cellOf = [](const unsigned char* p) {
    return ((p[0] >> kGridShift) * kGridLevels + (p[1] >> kGridShift)) * kGridLevels + (p[2] >> kGridShift);
  };
  forEachBorderPixel(width, height, [&](int x, int y) {
    const unsigned char* p = pixelAt(x, y);
    if (opaque(p)) ++cells[cellOf(p)];
  });
  const auto densest = std::max_element(cells.begin(), cells.end());
  if (*densest == 0) return false;
  const int cell = static_cast<int>(densest - cells.begin());
  const int cellR = cell / (kGridLevels * kGridLevels), cellG = cell / kGridLevels % kGridLevels,
            cellB = cell % kGridLevels;
  // Noise around a level boundary splits one ground over two cells; the
  // median of the neighbourhood finds its centre all the same.
  std::array<std::array<uint32_t, 256>, 3> histograms{};
  uint32_t total = 0;
  forEachBorderPixel(width, height, [&](int x, int y) {
    const unsigned char* p = pixelAt(x, y);
    if (!opaque(p)) return;
    if (std::abs((p[0] >> kGridShift) - cellR) > 1 || std::abs((p[1] >> kGridShift) - cellG) > 1 ||
        std::abs((p[2] >> kGridShift) - cellB) > 1)
      return;
    for (int c = 0; c < 3; ++c) ++histograms[c][p[c]];
    ++total;
  });
  colour.r = static_cast<unsigned char>(medianOf(histograms[0], total));
  colour.g = static_cast<unsigned char>(medianOf(histograms[1], total));
  colour.b = static_cast<unsigned char>(medianOf(histograms[2], total));
  return true;
}

int64_t paintBorderRegion(unsigned char* pixels, int width, int height, int bytesPerPixel, Rgb8 dominant,
                          bool hasDominant, int tolerance, Rgb8 paint, std::vector<uint8_t>& mask) {
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  mask.assign(count, kOutside);
  if (count == 0) return 0;
  if (bytesPerPixel == 4) {
    markCandidates<4>(pixels, count, dominant, hasDominant, tolerance, mask.data());
  } else {
    markCandidates<3>(pixels, count, dominant, hasDominant, tolerance, mask.data());
  }

  int64_t painted = 0;
  std::vector<Seed> stack;
  auto fillFrom = [&](int startX, int startY) {
    stack.push_back({startX, startY});
    while (!stack.empty()) {
      const Seed seed = stack.back();
      stack.pop_back();
      uint8_t* row = mask.data() + static_cast<size_t>(seed.y) * width;
      if (row[seed.x] != kCandidate) continue;
      int left = seed.x;
      while (left > 0 && row[left - 1] == kCandidate) --left;
      int right = seed.x;
      while (right + 1 < width && row[right + 1] == kCandidate) ++right;
      const int run = right - left + 1;
      std::memset(row + left, kRegionPixel, static_cast<size_t>(run));
      paintRun(pixels + (static_cast<size_t>(seed.y) * width + left) * bytesPerPixel, run, bytesPerPixel, paint);
      painted += run;
      // One seed per candidate run touching this one in the rows above and below.
      for (const int y : {seed.y - 1, seed.y + 1}) {
        if (y < 0 || y >= height) continue;
        const uint8_t* next = mask.data() + static_cast<size_t>(y) * width;
        int x = left;
        while (x <= right) {
          if (next[x] != kCandidate) {
            ++x;
            continue;
          }
          stack.push_back({x, y});
          while (x <= right && next[x] == kCandidate) ++x;
        }
      }
    }
  };
  forEachBorderPixel(width, height, [&](int x, int y) {
    if (mask[static_cast<size_t>(y) * width + x] == kCandidate) fillFrom(x, y);
  });
  return painted;
}

}  // namespace plm_toolkit
