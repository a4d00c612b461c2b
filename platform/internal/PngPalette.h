// The colours of an image with few of them, for writing it as an indexed
// PNG: a section picture holds one to five colours, and one index bit per
// pixel gives zlib 5 kB to compress instead of 160 kB.
#ifndef VYX_INTERNAL_PNG_PALETTE_H
#define VYX_INTERNAL_PNG_PALETTE_H

#include <cstddef>
#include <cstdint>

namespace vyx_image {

// The two pixel layouts a palette is made for.
constexpr int kRgbChannels = 3;
constexpr int kRgbaChannels = 4;

// Packed pixel value: red in bits 0-7, green 8-15, blue 16-23, alpha 24-31
// (0 for three-byte pixels, which have none).
inline uint32_t PackPixel(const unsigned char* pixel, int channels) {
  const uint32_t rgb = uint32_t(pixel[0]) | uint32_t(pixel[1]) << 8 | uint32_t(pixel[2]) << 16;
  return channels == kRgbaChannels ? rgb | uint32_t(pixel[3]) << 24 : rgb;
}

// The distinct colours of one image in order of first appearance, each with
// its index. Plain data without a constructor, as the encoder keeps it in
// its malloc'd state: Clear before use.
class PaletteSet {
 public:
  static constexpr int kMaxColours = 256;

  void Clear();

  // The index of `colour`, added when new; -1 when the set is already full.
  int Insert(uint32_t colour);
  // The index of `colour`; 0 for a colour not in the set.
  int IndexOf(uint32_t colour) const;

  int Size() const { return _size; }
  uint32_t Colour(int index) const { return _colours[index]; }

 private:
  // Four times the most colours: probes stay short at a load of a quarter.
  static constexpr int kSlotBits = 10;
  static constexpr uint32_t kSlotMask = (1u << kSlotBits) - 1;

  static uint32_t slotOf(uint32_t colour);

  uint32_t _keys[1u << kSlotBits];
  uint16_t _indexPlusOne[1u << kSlotBits];  // 0 marks a free slot: any key value is a colour
  uint32_t _colours[kMaxColours];
  int _size;
};

// Fills `set` with the colours of `pixelCount` pixels of 3 or 4 bytes. False
// as soon as a 257th colour turns up, so that a photograph costs a few
// hundred pixels' look-ups, not a pass over the image.
bool CollectPalette(const unsigned char* pixels, size_t pixelCount, int channels, PaletteSet& set);

// The smallest PNG bit depth (1, 2, 4 or 8) whose indices reach `colours`.
int PaletteBitDepth(int colours);

// One row of `width` pixels as palette indices of `bitDepth` bits, packed
// from the most significant bit on, the last byte padded with zeros; `out`
// holds (width * bitDepth + 7) / 8 bytes. The row's colours are in `set`.
void PackIndexRow(const unsigned char* row, int width, int channels, int bitDepth, const PaletteSet& set,
                  unsigned char* out);

}  // namespace vyx_image

#endif
