// The depth-first fill with its explicit, fixed-capacity stack.
#include <cstddef>
#include <cstdio>
#include <memory>

#include "ProfileCanvas.h"
#include "SectionFill.h"

namespace plm_profile {

// Four entries per pixel: a fill over the whole raster can push every pixel's
// neighbours.
constexpr long long kStackEntriesPerPixel = 4;

long long fillStackCapacity(int width, int height) {
  return kStackEntriesPerPixel * static_cast<long long>(width) * static_cast<long long>(height);
}

// Each fill stops at its own colour, at the other fill colour, and at the
// outline colour that starts the other kind of fill.
static bool stopsFill(unsigned int pixel, unsigned int fillColour) {
  const unsigned int otherOutline = fillColour == kBlack ? kGreen : kRed;
  return pixel == kBlack || pixel == kWhite || pixel == otherOutline;
}

namespace {

// Entries are (column, row) pairs stored as consecutive ints. The storage is
// left uninitialised: an entry is always written before it is read, and
// clearing the whole capacity would cost more than most fills.
class FillStack {
 public:
  // A capacity below one (a size the raster cannot have) allocates nothing
  // and drops every push.
  explicit FillStack(long long capacity)
      : _capacity(capacity > 0 ? capacity : 0), _entries(new int[2 * static_cast<size_t>(_capacity)]) {}

  // A neighbour that finds the stack full is dropped.
  void push(int column, int row) {
    if (_size >= _capacity) return;
    _entries[2 * _size] = column;
    _entries[2 * _size + 1] = row;
    ++_size;
    if (_size > _peak) _peak = _size;
  }
  void pop() { --_size; }
  int topColumn() const { return _entries[2 * _size - 2]; }
  int topRow() const { return _entries[2 * _size - 1]; }
  bool empty() const { return _size == 0; }
  bool full() const { return _size == _capacity && _capacity > 0; }
  long long peak() const { return _peak; }

 private:
  long long _capacity;
  std::unique_ptr<int[]> _entries;
  long long _size = 0;
  long long _peak = 0;
};

}  // namespace

long long fillByStackWalk(unsigned int* pixels, int width, int height, int column, int row, unsigned int colour,
                          long long capacity) {
  FillStack stack(capacity);
  stack.push(column, row);
  while (!stack.empty()) {
    // The top entry stays while its neighbours are pushed; once painted it is
    // a stop colour and comes off when the walk returns to it.
    const int c = stack.topColumn();
    const int r = stack.topRow();
    unsigned int& pixel = pixels[static_cast<size_t>(c) + static_cast<size_t>(r) * static_cast<size_t>(width)];
    if (stopsFill(pixel, colour)) {
      stack.pop();
    } else {
      pixel = colour;
      if (c > 0) stack.push(c - 1, r);
      if (r > 0) stack.push(c, r - 1);
      if (c < width - 1) stack.push(c + 1, r);
      if (r < height - 1) stack.push(c, r + 1);
    }
    if (stack.full()) {
      std::fputs(kStackFullMessage, stdout);
      break;
    }
  }
  return stack.peak();
}

bool fillSectionByStackWalks(unsigned int* pixels, int width, int height) {
  const long long capacity = fillStackCapacity(width, height);
  bool stackFilled = false;
  auto walk = [&](int column, int row, unsigned int colour) {
    stackFilled = fillByStackWalk(pixels, width, height, column, row, colour, capacity) >= capacity || stackFilled;
  };
  walk(0, 0, kWhite);
  for (int column = 0; column < width; ++column) {
    for (int row = 0; row < height; ++row) {
      const unsigned int pixel = pixels[static_cast<size_t>(column) + static_cast<size_t>(row) * width];
      if (pixel == kRed) walk(column, row, kBlack);
      if (pixel == kGreen) walk(column, row, kWhite);
    }
  }
  return stackFilled;
}

}  // namespace plm_profile
