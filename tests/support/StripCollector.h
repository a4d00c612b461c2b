// A strip sink for tests: gathers every strip of an image read with
// VyxReadImageStrips into one buffer, so it can be compared with what
// VyxPixelImage reads of the same bytes.
#ifndef PLM_TEST_STRIP_COLLECTOR_H
#define PLM_TEST_STRIP_COLLECTOR_H

#include <cstring>
#include <string>
#include <vector>

#include "VyxPixelImage.h"
#include "VyxPixelStrips.h"

namespace plm_test {

class StripCollector : public VyxPixelStripSink {
 public:
  explicit StripCollector(int stripRows) : _stripRows(stripRows) {}

  int Begin(int width, int height, int bytesPerPixel, int orientation) override {
    this->width = width;
    this->height = height;
    this->bytesPerPixel = bytesPerPixel;
    this->orientation = orientation;
    return _stripRows;
  }
  unsigned char* StripBuffer(int firstRow, int rowCount) override {
    // A fresh buffer per strip, filled with a marker, so that rows the
    // decoder skipped would show.
    _strip.assign(size_t(rowCount) * size_t(width) * size_t(bytesPerPixel), 0xA5);
    _first = firstRow;
    return _strip.data();
  }
  bool StripReady(int firstRow, int rowCount) override {
    inOrder = inOrder && firstRow == _first && firstRow == rowsSeen;
    rowsSeen += rowCount;
    ++strips;
    pixels.insert(pixels.end(), _strip.begin(), _strip.end());
    return true;
  }

  int width = 0;
  int height = 0;
  int bytesPerPixel = 0;
  int orientation = 0;
  int rowsSeen = 0;
  int strips = 0;
  bool inOrder = true;
  std::vector<unsigned char> pixels;

 private:
  int _stripRows;
  int _first = -1;
  std::vector<unsigned char> _strip;
};

// Empty when the strips `collector` gathered are the pixels of the whole
// read `image` (which it releases); otherwise what differs.
inline std::string collectedDifferFrom(const StripCollector& collector, VyxPixelImage* image) {
  int width = 0, height = 0;
  image->GetSize(width, height);
  const size_t size = size_t(width) * size_t(height) * size_t(image->GetBitsPerPixel() / 8);
  std::string difference;
  if (width != collector.width || height != collector.height || image->GetBitsPerPixel() != collector.bytesPerPixel * 8)
    difference = "layout differs";
  else if (!collector.inOrder || collector.rowsSeen != height)
    difference = "strips out of order or rows missing";
  else if (collector.pixels.size() != size || std::memcmp(collector.pixels.data(), image->GetPixels(), size) != 0)
    difference = "pixels differ";
  image->Release();
  return difference;
}

// Empty when the strips agree with VyxPixelImage's reading of `bytes` (an
// upright picture); otherwise what differs.
inline std::string stripsDifferFromImage(const std::vector<unsigned char>& bytes, int stripRows) {
  StripCollector collector(stripRows);
  VyxString reason;
  if (!VyxReadImageStripsFromMemory(bytes.data(), bytes.size(), collector, &reason))
    return std::string("strip read failed: ") + reason.ConvertToChar();
  VyxPixelImage* image = VyxPixelImage::CreateFromMemory(bytes.data(), bytes.size(), nullptr);
  if (!image) return "the whole-image read failed";
  return collectedDifferFrom(collector, image);
}

// Every byte a strip read takes from its file, as the observer sees them.
class ByteRecorder : public VyxFileBytesObserver {
 public:
  void FileBytes(const unsigned char* bytes, size_t size) override { seen.insert(seen.end(), bytes, bytes + size); }
  void FileEnd() override { ++ends; }

  std::vector<unsigned char> seen;
  int ends = 0;
};

// Empty when the strips read from the file at `path` (a PNG decoded as it
// is read) agree with VyxPixelImage's whole read of the same file: the
// same pixels, or the same failure with the same reason; and when the
// observer saw the file's bytes, `bytes`, whole and once. Otherwise what
// differs.
inline std::string fileStripsDifferFromImage(const std::string& path, const std::vector<unsigned char>& bytes,
                                             int stripRows) {
  StripCollector collector(stripRows);
  ByteRecorder recorder;
  VyxString stripReason;
  const bool stripped = VyxReadImageStrips(VyxString(path.c_str()), collector, &stripReason, &recorder);
  if (recorder.seen != bytes || recorder.ends != 1) return "the observer did not see the file whole and once";
  VyxString wholeReason;
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0, &wholeReason);
  if (!image || !stripped) {
    if (image) image->Release();
    if (bool(image) != stripped) return std::string("one read failed: ") + stripReason.ConvertToChar();
    if (std::string(stripReason.ConvertToChar()) != wholeReason.ConvertToChar())
      return std::string("reasons differ: '") + stripReason.ConvertToChar() + "' against '" +
             wholeReason.ConvertToChar() + "'";
    return "";
  }
  return collectedDifferFrom(collector, image);
}

}  // namespace plm_test

#endif
