// Strip reading when the sink or the file says no: every way out fails with
// its reason and leaves nothing allocated (the sanitizer builds check that).
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StripCollector.h"
#include "VyxPixelImage.h"
#include "VyxPixelStrips.h"
#include "VyxString.h"

namespace {

// Must be more rows than one strip of the sink, so that the cases which fail after the first strip
// have a second one to fail in.
constexpr int kSide = 32;

// A 32 x 32 RGB picture written by the host's own PNG writer.
std::vector<unsigned char> smallPng() {
  const std::string path = ::testing::TempDir() + "strip_read_fixture.png";
  std::vector<unsigned char> rgb(size_t(kSide) * kSide * 3);
  for (size_t i = 0; i < rgb.size(); ++i) rgb[i] = static_cast<unsigned char>(i * 7);
  VyxPixelImage image(0, 0, VyxPixelImageFormatRGB);
  // The image only borrows `rgb`, which is declared before it and so outlives it.
  image.Modify(kSide, kSide, VyxPixelImageFormatRGB, rgb.data(), VyxDeallocatePixelsNever);
  EXPECT_EQ(image.WriteToFile(VyxString("PNG"), VyxString(path.c_str())), 0);
  FILE* file = std::fopen(path.c_str(), "rb");
  std::vector<unsigned char> bytes;
  if (!file) return bytes;
  // `c` is an int so that a 0xFF byte is not taken for EOF, which would cut the PNG short.
  for (int c; (c = std::fgetc(file)) != EOF;) bytes.push_back(static_cast<unsigned char>(c));
  std::fclose(file);
  return bytes;
}

enum class Refusal { kDecline, kNullBuffer, kStop, kThrowBadAlloc, kThrowRuntimeError };

// Does the collector's work but spoils one chosen step: no rows from Begin, no buffer for a strip,
// a false StripReady or an exception out of it.
class RefusingSink : public plm_test::StripCollector {
 public:
  explicit RefusingSink(Refusal refusal) : StripCollector(8), _refusal(refusal) {}
  int Begin(int width, int height, int bytesPerPixel, int orientation) override {
    const int rows = StripCollector::Begin(width, height, bytesPerPixel, orientation);
    return _refusal == Refusal::kDecline ? 0 : rows;
  }
  unsigned char* StripBuffer(int firstRow, int rowCount) override {
    // The first strip still gets its buffer, so the reader is refused halfway through, with
    // decoding already under way.
    if (_refusal == Refusal::kNullBuffer && firstRow > 0) return nullptr;
    return StripCollector::StripBuffer(firstRow, rowCount);
  }
  bool StripReady(int firstRow, int rowCount) override {
    StripCollector::StripReady(firstRow, rowCount);
    if (firstRow == 0) return true;
    switch (_refusal) {
      case Refusal::kStop:
        return false;
      case Refusal::kThrowBadAlloc:
        // Thrown into the middle of the reader, which must turn it into false and a reason instead
        // of letting it escape to the caller.
        throw std::bad_alloc();
      case Refusal::kThrowRuntimeError:
        throw std::runtime_error("the counter gave up");
      default:
        return true;
    }
  }

 private:
  Refusal _refusal;
};

TEST(PixelImageStripRead, RefusalsAndFailuresGiveTheirReason) {
  const std::vector<unsigned char> png = smallPng();
  ASSERT_FALSE(png.empty());
  struct Case {
    Refusal refusal;
    const char* reason;
  };
  // A null buffer and a bad_alloc share one reason, while a runtime_error passes on its own what()
  // text.
  const Case kCases[] = {
      {Refusal::kDecline, "declined"},
      {Refusal::kNullBuffer, "out of memory"},
      {Refusal::kStop, "stopped"},
      {Refusal::kThrowBadAlloc, "out of memory"},
      {Refusal::kThrowRuntimeError, "the counter gave up"},
  };
  for (const Case& c : kCases) {
    RefusingSink sink(c.refusal);
    VyxString reason;
    EXPECT_FALSE(VyxReadImageStripsFromMemory(png.data(), png.size(), sink, &reason)) << c.reason;
    EXPECT_STREQ(reason.ConvertToChar(), c.reason);
  }
}

TEST(PixelImageStripRead, DamagedAndMissingFilesFailLikeTheWholeImageRead) {
  std::vector<unsigned char> truncated = smallPng();
  truncated.resize(truncated.size() / 2);
  const std::vector<unsigned char> notAnImage = {'G', 'I', 'F', '8', '9', 'a', 0, 0};
  for (const std::vector<unsigned char>& bytes : {truncated, notAnImage}) {
    VyxString wholeReason;
    EXPECT_EQ(VyxPixelImage::CreateFromMemory(bytes.data(), bytes.size(), &wholeReason), nullptr);
    plm_test::StripCollector sink(4);
    VyxString stripReason;
    EXPECT_FALSE(VyxReadImageStripsFromMemory(bytes.data(), bytes.size(), sink, &stripReason));
    // Held against the whole-image reader's text rather than a fixed string, so the wording may
    // change as long as both readers agree.
    EXPECT_STREQ(stripReason.ConvertToChar(), wholeReason.ConvertToChar());
  }
  plm_test::StripCollector sink(4);
  VyxString reason;
  EXPECT_FALSE(VyxReadImageStrips(VyxString("/nonexistent/photo.jpg"), sink, &reason));
  // Only a part of the message is fixed; the rest of it is free to vary.
  EXPECT_NE(std::string(reason.ConvertToChar()).find("cannot open"), std::string::npos) << reason.ConvertToChar();
}

}  // namespace
