// The section fill on bit masks of the raster, one horizontal run at a time.
//
// Why this paints what the stack walk paints: a stack walk pushes entries
// only for the pixel it has just painted, at most one per neighbour inside
// the raster, and paints each pixel at most once (the fill colour stops it).
// Over a whole fill it therefore pushes at most 1 + 4WH - 2W - 2H entries,
// fewer than its capacity of 4WH, so it never fills its stack, never prints,
// and runs until every entry is examined. It then paints exactly the pixels
// 4-connected to its start through pixels that do not stop it, in whatever
// order it visits them. Any flood fill with the same stop colours and the
// same connectivity gives the same raster; this one finds whole runs of a
// row with bit operations and paints each run with one store loop.
#include <cstddef>
#include <memory>
#include <vector>

#include "ProfileCanvas.h"
#include "SectionFill.h"
#include "SectionPixelLoops.h"

namespace plm_profile {

namespace {

struct Seed {
  int column;
  int row;
};

// Enough for the seeds of ordinary sections, so that the stack rarely grows.
constexpr size_t kInitialStackSeeds = 256;

// The fills of one section. Rows are kept as bit masks: which pixels are
// painted (black or white: they stop every fill), red (stop white fills),
// green (stop black fills). A pixel's bits only change by being painted, so
// a red or green bit without the painted bit means the pixel still holds
// that colour. During a fill, `open` holds the pixels it may still paint.
class RunFiller {
 public:
  RunFiller(unsigned int* pixels, int width, int height, FillVectors vectors)
      : _loops(pixelLoopsFor(vectors)),
        _pixels(pixels),
        _width(width),
        _height(height),
        _rowWords((width + kWordBits - 1) / kWordBits),
        _lastWordMask(width % kWordBits == 0 ? kAllBits : (Word(1) << (width % kWordBits)) - 1) {
    const size_t maskWords = static_cast<size_t>(_rowWords) * static_cast<size_t>(height);
    // Left uninitialised: classify() and each fill write the words they read.
    _storage.reset(new Word[4 * maskWords + _rowWords]);
    _painted = _storage.get();
    _red = _painted + maskWords;
    _green = _red + maskWords;
    _open = _green + maskWords;
    _run = _open + maskWords;
    _stack.reserve(kInitialStackSeeds);
  }

  void fillSection() {
    classify();
    fillFrom(0, 0, kWhite);
    // The scan visits pixels column by column; only pixels still red or green
    // when it reaches them start a fill, so it jumps from one to the next.
    int column = 0;
    int row = -1;
    while (nextOutlinePixel(column, row)) fillFrom(column, row, testBit(_red, column, row) ? kBlack : kWhite);
  }

 private:
  size_t rowWord(int row, int word) const { return static_cast<size_t>(row) * _rowWords + word; }
  bool testBit(const Word* mask, int column, int row) const {
    return (mask[rowWord(row, column / kWordBits)] >> (column % kWordBits)) & 1u;
  }

  void classify() {
    for (int row = 0; row < _height; ++row) {
      const RowMasks masks{_painted + rowWord(row, 0), _red + rowWord(row, 0), _green + rowWord(row, 0)};
      std::fill(masks.painted, masks.painted + _rowWords, Word(0));
      std::fill(masks.red, masks.red + _rowWords, Word(0));
      std::fill(masks.green, masks.green + _rowWords, Word(0));
      _loops.classifyRow(_pixels + static_cast<size_t>(row) * _width, _width, masks);
    }
  }

  // Moves (column, row) to the first pixel after it, in column-major order,
  // that is still red or green; false when there is none. Each call reads
  // the row masks of at most a few words per row, and a section needs one
  // call per fill, since a fill paints the whole outline it starts from.
  bool nextOutlinePixel(int& column, int& row) const {
    for (int word = column / kWordBits; word < _rowWords; ++word) {
      const int base = word * kWordBits;
      int bestColumn = kWordBits;  // within the word; none yet
      int bestRow = -1;
      for (int y = 0; y < _height; ++y) {
        // Rows up to the current one continue after its column, later rows at it.
        const int from = (y > row ? column : column + 1) - base;
        if (from >= kWordBits) continue;
        const size_t index = rowWord(y, word);
        Word outline = (_red[index] | _green[index]) & ~_painted[index];
        if (from > 0) outline &= kAllBits << from;
        if (outline == 0) continue;
        const int found = lowestBit(outline);
        if (found < bestColumn) {
          bestColumn = found;
          bestRow = y;
        }
      }
      if (bestRow >= 0) {
        column = base + bestColumn;
        row = bestRow;
        return true;
      }
    }
    return false;
  }

  // A fill may paint what is neither painted nor the other fill's outline.
  void openFor(unsigned int colour) {
    const Word* otherOutline = colour == kBlack ? _green : _red;
    for (int row = 0; row < _height; ++row) {
      for (int word = 0; word < _rowWords; ++word) {
        const size_t index = rowWord(row, word);
        const Word valid = word == _rowWords - 1 ? _lastWordMask : kAllBits;
        _open[index] = ~(_painted[index] | otherOutline[index]) & valid;
      }
    }
  }

  int runEnd(int row, int column) const {
    const Word* open = _open + rowWord(row, 0);
    int word = column / kWordBits;
    Word blocked = ~open[word] & (kAllBits << (column % kWordBits));
    while (blocked == 0) {
      if (++word == _rowWords) return _width - 1;
      blocked = ~open[word];
    }
    return word * kWordBits + lowestBit(blocked) - 1;
  }

  int runStart(int row, int column) const {
    const Word* open = _open + rowWord(row, 0);
    int word = column / kWordBits;
    // Bits 0 .. column % 64; the shift of 2 by 63 wraps to 0, giving all bits.
    Word blocked = ~open[word] & ((Word(2) << (column % kWordBits)) - 1);
    while (blocked == 0) {
      if (word-- == 0) return 0;
      blocked = ~open[word];
    }
    return word * kWordBits + highestBit(blocked) + 1;
  }

  // One seed per stretch of open pixels of `row` beside the run; a stretch
  // crossing a word boundary may get two, the second then finds its pixel
  // painted.
  void pushStretchesBeside(int row, int firstWord, int lastWord) {
    const Word* open = _open + rowWord(row, 0);
    Word previousTopBit = 0;
    for (int word = firstWord; word <= lastWord; ++word) {
      const Word stretch = open[word] & _run[word];
      Word starts = stretch & ~((stretch << 1) | previousTopBit);
      previousTopBit = stretch >> (kWordBits - 1);
      for (; starts; starts &= starts - 1) _stack.push_back(Seed{word * kWordBits + lowestBit(starts), row});
    }
  }

  void fillFrom(int column, int row, unsigned int colour) {
    openFor(colour);
    _stack.clear();
    _stack.push_back(Seed{column, row});
    while (!_stack.empty()) {
      const Seed seed = _stack.back();
      _stack.pop_back();
      if (!testBit(_open, seed.column, seed.row)) continue;
      const int first = runStart(seed.row, seed.column);
      const int last = runEnd(seed.row, seed.column);
      const int firstWord = first / kWordBits;
      const int lastWord = last / kWordBits;
      for (int word = firstWord; word <= lastWord; ++word) {
        Word bits = kAllBits;
        if (word == firstWord) bits &= kAllBits << (first % kWordBits);
        if (word == lastWord) bits &= kAllBits >> (kWordBits - 1 - last % kWordBits);
        _run[word] = bits;
        const size_t index = rowWord(seed.row, word);
        _painted[index] |= bits;
        _open[index] &= ~bits;
      }
      _loops.paintPixels(_pixels + static_cast<size_t>(seed.row) * _width + first, last - first + 1, colour);
      if (seed.row > 0) pushStretchesBeside(seed.row - 1, firstWord, lastWord);
      if (seed.row + 1 < _height) pushStretchesBeside(seed.row + 1, firstWord, lastWord);
    }
  }

  PixelLoops _loops;
  unsigned int* _pixels;
  int _width;
  int _height;
  int _rowWords;
  Word _lastWordMask;
  std::unique_ptr<Word[]> _storage;
  Word* _painted = nullptr;
  Word* _red = nullptr;
  Word* _green = nullptr;
  Word* _open = nullptr;
  Word* _run = nullptr;  // the current run's bits, by word of its row
  std::vector<Seed> _stack;
};

}  // namespace

void fillSectionByRuns(unsigned int* pixels, int width, int height, FillVectors vectors) {
  RunFiller filler(pixels, width, height, vectors);
  filler.fillSection();
}

}  // namespace plm_profile
