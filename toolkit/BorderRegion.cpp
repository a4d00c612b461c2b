/*
 * Finds the part of a picture that is joined to its border and matches the border's colour. One
 * function takes two passes over the border pixels: the first finds the densest cell of a coarse
 * colour grid, the second takes medians around it. The other scans each row into runs of
 * candidates, joins the runs that overlap in neighbouring rows, and marks those whose group
 * reaches an edge. The row order of the runs matters throughout, since the joining step finds a
 * row's runs by index range.
 */
#include "BorderRegion.h"

#include <algorithm>
#include <array>
#include <cstdlib>

#include "BackgroundPrepass.h"

namespace plm_toolkit {

namespace {

constexpr int kGridShift = 4;  // 16 levels per channel
constexpr int kGridLevels = 256 >> kGridShift;

// Visits each border pixel once, so corners do not weigh double: the first loop takes the corners
// and the second leaves them out. The two inner tests keep a picture one pixel high or wide from
// being visited twice. A 3 x 3 picture gives 6 + 2 = 8 visits.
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

// Lower median: with two pixels at 250 and two at 254, `seen` is 2 at 250 and 2 * 2 >= 4 returns
// 250.
int medianOf(const std::array<uint32_t, 256>& histogram, uint32_t total) {
  uint32_t seen = 0;
  for (int value = 0; value < 256; ++value) {
    seen += histogram[value];
    if (2 * seen >= total) return value;
  }
  return 255;
}

// Appends the candidate runs of one row.
class RowRuns {
 public:
  RowRuns(const PixelClassifier& first, const PixelClassifier* second, std::vector<CandidateRun>& runs)
      : _first(first), _second(second), _runs(runs) {}

  // A run may cross blocks, because open() keeps the start of a run already open; the last close()
  // ends one that reaches the right edge.
  void scan(const unsigned char* row, int32_t y, int width) {
    _row = y;
    _open = false;
    const int bytes = _first.bytesPerPixel();
    const uint64_t all = _first.allOf(kBlockPixels);
    int x = 0;
    for (; x + kBlockPixels <= width; x += kBlockPixels) {
      const unsigned char* p = row + static_cast<size_t>(x) * bytes;
      uint64_t mask = _first.block(p);
      // A block the first classifier accepts whole cannot gain from the second.
      if (_second && mask != all) mask |= _second->block(p);
      if (mask == all) {
        open(x);
      } else if (mask == 0) {
        close(x);
      } else {
        walk(mask, x, kBlockPixels);
      }
    }
    if (x < width) {
      const unsigned char* p = row + static_cast<size_t>(x) * bytes;
      uint64_t mask = _first.partial(p, width - x);
      if (_second) mask |= _second->partial(p, width - x);
      walk(mask, x, width - x);
    }
    close(width);
  }

 private:
  void open(int x) {
    if (_open) return;
    _open = true;
    _begin = x;
  }
  void close(int x) {
    if (!_open) return;
    _open = false;
    _runs.push_back({_row, _begin, x, false});
  }
  void walk(uint64_t mask, int x, int count) {
    for (int i = 0; i < count; ++i) {
      if (_first.has(mask, i)) {
        open(x + i);
      } else {
        close(x + i);
      }
    }
  }

  const PixelClassifier& _first;
  const PixelClassifier* _second;
  std::vector<CandidateRun>& _runs;
  int32_t _row = 0;
  bool _open = false;
  int _begin = 0;
};

class RunSets {
 public:
  explicit RunSets(size_t runs) : _parent(runs), _border(runs, 0) {
    for (size_t i = 0; i < runs; ++i) _parent[i] = static_cast<uint32_t>(i);
  }
  uint32_t find(uint32_t run) {
    while (_parent[run] != run) {
      _parent[run] = _parent[_parent[run]];
      run = _parent[run];
    }
    return run;
  }
  // The lower index becomes the root and gathers the border flags of both groups.
  void join(uint32_t a, uint32_t b) {
    a = find(a);
    b = find(b);
    if (a == b) return;
    if (b < a) std::swap(a, b);
    _parent[b] = a;
    _border[a] |= _border[b];
  }
  // Flags the run itself, not its root, so marking has to come before any join.
  void markBorder(uint32_t run) { _border[run] = 1; }
  bool onBorder(uint32_t run) { return _border[find(run)] != 0; }

 private:
  std::vector<uint32_t> _parent;
  std::vector<uint8_t> _border;
};

}  // namespace

bool dominantBorderColour(const unsigned char* pixels, int width, int height, int bytesPerPixel, Rgb8& colour) {
  std::vector<uint32_t> cells(kGridLevels * kGridLevels * kGridLevels, 0);
  auto opaque = [&](const unsigned char* p) { return bytesPerPixel < 4 || p[3] >= kOpaqueAlpha; };
  auto pixelAt = [&](int x, int y) { return pixels + (static_cast<size_t>(y) * width + x) * bytesPerPixel; };
  auto cellOf = [](const unsigned char* p) {
    return ((p[0] >> kGridShift) * kGridLevels + (p[1] >> kGridShift)) * kGridLevels + (p[2] >> kGridShift);
  };
  forEachBorderPixel(width, height, [&](int x, int y) {
    const unsigned char* p = pixelAt(x, y);
    if (opaque(p)) ++cells[cellOf(p)];
  });
  const auto densest = std::max_element(cells.begin(), cells.end());
  // Even the fullest cell is empty: no border pixel was opaque, and `colour` stays as it was.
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
    // A ground wavering between 239 and 240 falls in levels 14 and 15; allowing one level either
    // way keeps both halves.
    if (std::abs((p[0] >> kGridShift) - cellR) > 1 || std::abs((p[1] >> kGridShift) - cellG) > 1 ||
        std::abs((p[2] >> kGridShift) - cellB) > 1)
      return;
    for (int c = 0; c < 3; ++c) ++histograms[c][p[c]];
    ++total;
  });
  // Each channel has its own median, so the result may be a colour no pixel has.
  colour.r = static_cast<unsigned char>(medianOf(histograms[0], total));
  colour.g = static_cast<unsigned char>(medianOf(histograms[1], total));
  colour.b = static_cast<unsigned char>(medianOf(histograms[2], total));
  return true;
}

std::vector<CandidateRun> borderRegionRuns(const unsigned char* pixels, int width, int height,
                                           const PixelClassifier& first, const PixelClassifier* second) {
  std::vector<CandidateRun> runs;
  if (width <= 0 || height <= 0) return runs;
  // The extra entry closes the last row's range.
  std::vector<size_t> rowStart(static_cast<size_t>(height) + 1);
  RowRuns rows(first, second, runs);
  const size_t rowBytes = static_cast<size_t>(width) * first.bytesPerPixel();
  for (int y = 0; y < height; ++y) {
    rowStart[y] = runs.size();
    rows.scan(pixels + rowBytes * y, y, width);
  }
  rowStart[height] = runs.size();

  RunSets sets(runs.size());
  for (size_t i = 0; i < runs.size(); ++i) {
    const CandidateRun& run = runs[i];
    if (run.row == 0 || run.row == height - 1 || run.begin == 0 || run.end == width)
      sets.markBorder(static_cast<uint32_t>(i));
  }
  // Runs of neighbouring rows that share a column are one region.
  for (int y = 1; y < height; ++y) {
    size_t above = rowStart[y - 1], below = rowStart[y];
    while (above < rowStart[y] && below < rowStart[y + 1]) {
      const CandidateRun& a = runs[above];
      const CandidateRun& b = runs[below];
      // Ends are exclusive: [2, 5) and [5, 8) touch only diagonally and stay apart.
      if (a.begin < b.end && b.begin < a.end) sets.join(static_cast<uint32_t>(above), static_cast<uint32_t>(below));
      // The run that ends first cannot meet anything further along the other row.
      if (a.end < b.end) {
        ++above;
      } else {
        ++below;
      }
    }
  }
  // Read only after all joins, since a region may reach the border through a later row.
  for (size_t i = 0; i < runs.size(); ++i) runs[i].border = sets.onBorder(static_cast<uint32_t>(i));
  return runs;
}

}  // namespace plm_toolkit
