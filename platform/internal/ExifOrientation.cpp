/*
 * Walks from the EXIF prefix through the TIFF header to the first image directory and returns the
 * value of its orientation entry. Offsets inside the block count from the TIFF header, so the
 * reader is built on the data after the six prefix bytes. Its number methods check no bounds
 * themselves: a size or has() test must come before they are used. Whatever fails on the way gives
 * kOrientationAsStored.
 */
#include "ExifOrientation.h"

#include <cstdint>
#include <cstring>

namespace vyx_image {

namespace {

constexpr unsigned char kExifHeader[] = {'E', 'x', 'i', 'f', 0, 0};
constexpr size_t kTiffHeaderSize = 8;
constexpr uint16_t kTiffMagic = 42;
constexpr size_t kIfdEntrySize = 12;
constexpr uint16_t kOrientationTag = 0x0112;
constexpr uint16_t kTypeShort = 3;
constexpr int kLastOrientation = 8;

// A TIFF structure in its own byte order ("II" little-endian, "MM" big-endian).
class TiffReader {
 public:
  TiffReader(const unsigned char* data, size_t size, bool bigEndian) : _data(data), _size(size), _big(bigEndian) {}

  // Subtracting after the first test keeps this from wrapping: with size 20, offset 16 and count
  // 12, it compares 12 with 4 and says no.
  bool has(size_t offset, size_t count) const { return offset <= _size && count <= _size - offset; }

  uint16_t u16(size_t at) const {
    return _big ? uint16_t(_data[at] << 8 | _data[at + 1]) : uint16_t(_data[at + 1] << 8 | _data[at]);
  }
  uint32_t u32(size_t at) const {
    return _big ? uint32_t(u16(at)) << 16 | u16(at + 2) : uint32_t(u16(at + 2)) << 16 | u16(at);
  }

 private:
  const unsigned char* _data;
  size_t _size;
  bool _big;
};

}  // namespace

bool IsExifBlock(const unsigned char* data, size_t size) {
  return data && size >= sizeof kExifHeader && std::memcmp(data, kExifHeader, sizeof kExifHeader) == 0;
}

int ExifOrientation(const unsigned char* data, size_t size) {
  // Fourteen bytes cover the byte order, magic number and directory offset, which are read below
  // without has().
  if (!IsExifBlock(data, size) || size < sizeof kExifHeader + kTiffHeaderSize) return kOrientationAsStored;
  const unsigned char* tiff = data + sizeof kExifHeader;
  const size_t tiffSize = size - sizeof kExifHeader;
  const bool little = tiff[0] == 'I' && tiff[1] == 'I';
  const bool big = tiff[0] == 'M' && tiff[1] == 'M';
  if (!little && !big) return kOrientationAsStored;
  const TiffReader reader(tiff, tiffSize, big);
  if (reader.u16(2) != kTiffMagic) return kOrientationAsStored;

  // The tag lives in the first image directory.
  const size_t directory = reader.u32(4);
  if (!reader.has(directory, 2)) return kOrientationAsStored;
  const size_t entries = reader.u16(directory);
  for (size_t i = 0; i < entries; ++i) {
    const size_t entry = directory + 2 + i * kIfdEntrySize;
    // A directory may claim more entries than the data holds; the walk ends at the first that does
    // not fit.
    if (!reader.has(entry, kIfdEntrySize)) break;
    if (reader.u16(entry) != kOrientationTag) continue;
    if (reader.u16(entry + 2) != kTypeShort || reader.u32(entry + 4) < 1) return kOrientationAsStored;
    // A single SHORT sits in the first two bytes of the value field.
    const int orientation = reader.u16(entry + 8);
    return orientation >= kOrientationAsStored && orientation <= kLastOrientation ? orientation : kOrientationAsStored;
  }
  return kOrientationAsStored;
}

}  // namespace vyx_image
