#include "PngPalette.h"

#include <cstring>

namespace vyx_image {

namespace {

constexpr int kBitsPerByte = 8;
constexpr int kPaletteDepths[] = {1, 2, 4};
constexpr int kWidestPaletteDepth = 8;

}  // namespace

void PaletteSet::Clear() {
  std::memset(_indexPlusOne, 0, sizeof _indexPlusOne);
  _size = 0;
}

// Fibonacci hashing: the golden-ratio multiplier spreads colours that differ
// only in their low bits (neighbouring greys) over the top bits kept here.
uint32_t PaletteSet::slotOf(uint32_t colour) { return (colour * 0x9E3779B1u) >> (32 - kSlotBits); }

int PaletteSet::Insert(uint32_t colour) {
  uint32_t slot = slotOf(colour);
  while (_indexPlusOne[slot] != 0) {
    if (_keys[slot] == colour) return _indexPlusOne[slot] - 1;
    slot = (slot + 1) & kSlotMask;
  }
  if (_size == kMaxColours) return -1;
  _keys[slot] = colour;
  _colours[_size] = colour;
  _indexPlusOne[slot] = uint16_t(++_size);
  return _size - 1;
}

int PaletteSet::IndexOf(uint32_t colour) const {
  uint32_t slot = slotOf(colour);
  while (_indexPlusOne[slot] != 0) {
    if (_keys[slot] == colour) return _indexPlusOne[slot] - 1;
    slot = (slot + 1) & kSlotMask;
  }
  return 0;
}

namespace {

// Drawn pictures are long runs of one colour, so both passes first ask
// whether the next eight pixels all repeat the one before them, a compare
// of 24 or 32 bytes, and look colours up only in blocks that hold a change.
constexpr int kBlockPixels = 8;

template <int kChannels>
bool continuesRun(const unsigned char* pixel) {
  return std::memcmp(pixel, pixel - kChannels, kBlockPixels * kChannels) == 0;
}

template <int kChannels>
bool collectColours(const unsigned char* pixels, size_t pixelCount, PaletteSet& set) {
  if (pixelCount == 0) return true;
  uint32_t previous = PackPixel(pixels, kChannels);
  set.Insert(previous);
  size_t i = 1;
  while (i < pixelCount) {
    if (i + kBlockPixels <= pixelCount && continuesRun<kChannels>(pixels + i * kChannels)) {
      i += kBlockPixels;
      continue;
    }
    // The block holds a change of colour (or is the image's short tail):
    // look up the first new colour, then go on in blocks from there.
    for (; i < pixelCount; ++i) {
      const uint32_t colour = PackPixel(pixels + i * kChannels, kChannels);
      if (colour == previous) continue;
      previous = colour;
      if (set.Insert(colour) < 0) return false;
      ++i;
      break;
    }
  }
  return true;
}

// A byte of palette indices all equal to `index`.
unsigned char repeatedIndex(unsigned index, int bitDepth) {
  unsigned byte = index;
  for (int filled = bitDepth; filled < kBitsPerByte; filled *= 2) byte |= byte << filled;
  return (unsigned char)byte;
}

// The depth is a template argument so that a block's bytes are a fixed-size
// store rather than a memset call.
template <int kChannels, int kBitDepth>
void packRow(const unsigned char* row, int width, const PaletteSet& set, unsigned char* out) {
  if (width <= 0) return;
  uint32_t previous = PackPixel(row, kChannels);
  unsigned index = unsigned(set.IndexOf(previous));
  unsigned char runByte = repeatedIndex(index, kBitDepth);
  // Eight pixels fill exactly `kBitDepth` bytes, so blocks start on a byte.
  // The first block has no pixel before it in the row and is packed one
  // pixel at a time.
  int x = 0;
  for (; x + kBlockPixels <= width; x += kBlockPixels, row += kBlockPixels * kChannels) {
    if (x > 0 && continuesRun<kChannels>(row)) {
      std::memset(out, runByte, kBitDepth);
      out += kBitDepth;
      continue;
    }
    uint64_t pending = 0;
    for (int i = 0; i < kBlockPixels; ++i) {
      const uint32_t colour = PackPixel(row + i * kChannels, kChannels);
      if (colour != previous) {
        previous = colour;
        index = unsigned(set.IndexOf(colour));
      }
      pending = pending << kBitDepth | index;
    }
    for (int byte = kBitDepth - 1; byte >= 0; --byte) *out++ = (unsigned char)(pending >> (byte * kBitsPerByte));
    runByte = repeatedIndex(index, kBitDepth);
  }
  // The last few pixels of the row, the final byte padded with zeros.
  unsigned pending = 0;
  int pendingBits = 0;
  for (; x < width; ++x, row += kChannels) {
    const uint32_t colour = PackPixel(row, kChannels);
    if (colour != previous) {
      previous = colour;
      index = unsigned(set.IndexOf(colour));
    }
    pending = pending << kBitDepth | index;
    pendingBits += kBitDepth;
    if (pendingBits == kBitsPerByte) {
      *out++ = (unsigned char)pending;
      pending = 0;
      pendingBits = 0;
    }
  }
  if (pendingBits > 0) *out = (unsigned char)(pending << (kBitsPerByte - pendingBits));
}

template <int kChannels>
void packRowOfDepth(const unsigned char* row, int width, int bitDepth, const PaletteSet& set, unsigned char* out) {
  switch (bitDepth) {
    case 1:
      return packRow<kChannels, 1>(row, width, set, out);
    case 2:
      return packRow<kChannels, 2>(row, width, set, out);
    case 4:
      return packRow<kChannels, 4>(row, width, set, out);
    default:
      return packRow<kChannels, kWidestPaletteDepth>(row, width, set, out);
  }
}

}  // namespace

bool CollectPalette(const unsigned char* pixels, size_t pixelCount, int channels, PaletteSet& set) {
  set.Clear();
  if (channels == kRgbaChannels) return collectColours<kRgbaChannels>(pixels, pixelCount, set);
  return collectColours<kRgbChannels>(pixels, pixelCount, set);
}

int PaletteBitDepth(int colours) {
  for (int depth : kPaletteDepths)
    if (colours <= 1 << depth) return depth;
  return kWidestPaletteDepth;
}

void PackIndexRow(const unsigned char* row, int width, int channels, int bitDepth, const PaletteSet& set,
                  unsigned char* out) {
  if (channels == kRgbaChannels)
    packRowOfDepth<kRgbaChannels>(row, width, bitDepth, set, out);
  else
    packRowOfDepth<kRgbChannels>(row, width, bitDepth, set, out);
}

}  // namespace vyx_image
