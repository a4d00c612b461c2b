// The fast classifier against the records' own membership test, for every
// one of the 2^24 RGB colours: the hue the vector kernel computes, the
// saturation and value the tables are built from, and the set of records
// each colour falls in, for the predefined boxes and for boxes edited and
// learned into odd shapes.
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ColourTestImages.h"
#include "PLMImageIndexing.h"
#include "TestSupport.h"
#include "VyxConvertFloatRGBToFloatHSV.h"
#include "counting/CountingKernel.h"
#include "counting/FastColourTables.h"

namespace {

using plm_colour::CountingKernel;
using plm_colour::FastColourTables;

constexpr int64_t kAllColours = int64_t{1} << 24;
constexpr int kRgbBytes = 3;
// Black pixels after the last colour let the vector kernel reach every real
// colour with full-width loads.
constexpr int64_t kPaddingPixels = 128;
constexpr int kReportedMismatches = 5;

int redOf(int64_t colour) { return static_cast<int>(colour & 0xFF); }
int greenOf(int64_t colour) { return static_cast<int>((colour >> 8) & 0xFF); }
int blueOf(int64_t colour) { return static_cast<int>(colour >> 16); }

float unit(int byte) { return static_cast<float>(byte) / 255.0f; }

std::string describe(int64_t colour) {
  return "(" + std::to_string(redOf(colour)) + ", " + std::to_string(greenOf(colour)) + ", " +
         std::to_string(blueOf(colour)) + ")";
}

// Pixel c has red c & 255, green (c >> 8) & 255 and blue c >> 16.
const std::vector<unsigned char>& everyColourImage() {
  static const std::vector<unsigned char> bytes = [] {
    std::vector<unsigned char> all(static_cast<size_t>((kAllColours + kPaddingPixels) * kRgbBytes), 0);
    for (int64_t c = 0; c < kAllColours; ++c) {
      all[c * kRgbBytes] = static_cast<unsigned char>(redOf(c));
      all[c * kRgbBytes + 1] = static_cast<unsigned char>(greenOf(c));
      all[c * kRgbBytes + 2] = static_cast<unsigned char>(blueOf(c));
    }
    return all;
  }();
  return bytes;
}

// The reference: the host conversion and each record's test, as the literal loop does it.
uint32_t recordsHolding(const PLMReferenceColor* records, int recordCount, int64_t colour) {
  float h = 0.0f;
  float s = 0.0f;
  float v = 0.0f;
  VyxConvertFloatRGBToFloatHSV(unit(redOf(colour)), unit(greenOf(colour)), unit(blueOf(colour)), &h, &s, &v);
  uint32_t mask = 0;
  for (int i = 0; i < recordCount; ++i) {
    if (records[i].checkColorHSVDistance(h, s, v) != 0) mask |= uint32_t{1} << i;
  }
  return mask;
}

void expectEveryColourClassifiedAsRecordsDo(const char* boxes, const PLMReferenceColor* records, int recordCount) {
  const FastColourTables tables(records, recordCount);
  EXPECT_EQ(tables.tableRecords(), 0xFFFFFFFFu) << boxes << ": every record should be held by the tables";
  std::vector<CountingKernel> kernels = {CountingKernel::Portable};
  if (plm_colour::avx2KernelAvailable()) kernels.push_back(CountingKernel::Avx2);
  // The padding lets the vector kernel classify the last colours too.
  std::vector<std::vector<uint32_t>> masks;
  for (CountingKernel kernel : kernels) {
    masks.emplace_back(static_cast<size_t>(kAllColours + kPaddingPixels));
    plm_colour::classifyPixels(tables, everyColourImage().data(), kAllColours + kPaddingPixels, kRgbBytes, kernel,
                               masks.back().data());
  }
  int mismatches = 0;
  for (int64_t c = 0; c < kAllColours && mismatches < kReportedMismatches; ++c) {
    const uint32_t expected = recordsHolding(records, recordCount, c);
    for (size_t k = 0; k < kernels.size(); ++k) {
      if (masks[k][c] == expected) continue;
      ++mismatches;
      ADD_FAILURE() << boxes << ", " << (kernels[k] == CountingKernel::Avx2 ? "AVX2" : "portable") << " kernel, colour "
                    << describe(c) << ": records 0x" << std::hex << masks[k][c] << ", the records' own test says 0x"
                    << expected;
    }
  }
}

float nan() { return std::numeric_limits<float>::quiet_NaN(); }
float infinity() { return std::numeric_limits<float>::infinity(); }

void setBox(PLMReferenceColor& record, float h, float s, float v, float dh, float ds, float dv) {
  record.H = h;
  record.S = s;
  record.V = v;
  record.dH = dh;
  record.dS = ds;
  record.dV = dv;
}

}  // namespace

TEST(FastCountingExhaustive, VectorHueIsTheHostHueForEveryColour) {
  if (!plm_colour::avx2KernelAvailable()) GTEST_SKIP() << "no AVX2 on this processor";
  std::vector<float> hues(static_cast<size_t>(kAllColours + kPaddingPixels));
  plm_colour::huesOfPixels(everyColourImage().data(), kAllColours + kPaddingPixels, kRgbBytes, CountingKernel::Avx2,
                           hues.data());
  int mismatches = 0;
  for (int64_t c = 0; c < kAllColours && mismatches < kReportedMismatches; ++c) {
    float h = 0.0f;
    float s = 0.0f;
    float v = 0.0f;
    VyxConvertFloatRGBToFloatHSV(unit(redOf(c)), unit(greenOf(c)), unit(blueOf(c)), &h, &s, &v);
    if (std::memcmp(&h, &hues[c], sizeof h) == 0) continue;
    ++mismatches;
    ADD_FAILURE() << "colour " << describe(c) << ": vector hue " << hues[c] << ", host hue " << h;
  }
}

// Saturation and value depend on the largest and smallest byte alone.
TEST(FastCountingExhaustive, SaturationAndValueOfExtremesAreTheHosts) {
  for (int largest = 0; largest < plm_colour::kByteValues; ++largest) {
    for (int smallest = 0; smallest <= largest; ++smallest) {
      const int middle = (largest + smallest) / 2;
      float h = 0.0f;
      float s = 0.0f;
      float v = 0.0f;
      VyxConvertFloatRGBToFloatHSV(unit(smallest), unit(largest), unit(middle), &h, &s, &v);
      ASSERT_EQ(plm_colour::saturationOfExtremes(largest, smallest), s) << largest << ", " << smallest;
      ASSERT_EQ(plm_colour::saturationRow(largest)[smallest], s) << largest << ", " << smallest;
      ASSERT_EQ(plm_colour::valueOfLargestByte(largest), v) << largest;
    }
  }
}

TEST(FastCountingExhaustive, PredefinedBoxes) {
  PLMImageIndexing indexer;
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  expectEveryColourClassifiedAsRecordsDo("predefined boxes", records, count);
}

// Boxes as callers may leave them through getColorArray and threshold
// learning: degenerate widths, NaN and infinite numbers, centres off the
// axis, and edges that fall inside or exactly on the tables' hue buckets.
TEST(FastCountingExhaustive, EditedAndLearnedBoxes) {
  PLMImageIndexing indexer;
  int count = 0;
  PLMReferenceColor* records = indexer.getColorArray(count);
  ASSERT_EQ(count, 32);

  float h = 0.0f;
  float s = 0.0f;
  float v = 0.0f;
  VyxConvertFloatRGBToFloatHSV(unit(200), unit(30), unit(60), &h, &s, &v);
  const float bucket = 1.0f / static_cast<float>(plm_colour::kHueBuckets);
  setBox(records[0], h, s, v, 0.0f, 0.0f, 0.0f);                       // zero width: one HSV point
  setBox(records[1], nan(), 0.5f, 0.5f, 1.0f, 1.0f, 1.0f);             // NaN centre
  setBox(records[2], 0.5f, 0.5f, 0.5f, 1.0f, nan(), 1.0f);             // NaN width
  setBox(records[3], 0.5f, 0.5f, 0.5f, 3.0f, 1.0f, 1.0f);              // hue box spanning everything
  setBox(records[4], 0.5f, infinity(), 0.5f, 1.0f, infinity(), 1.0f);  // infinite centre and width
  setBox(records[5], 0.5f, 0.5f, 0.5f, infinity(), 2.0f, infinity());  // infinite widths
  setBox(records[6], 0.3f, 0.8f, 0.8f, 1e-5f, 0.5f, 0.5f);             // both hue edges in one bucket
  setBox(records[9], 1024 * bucket, 0.5f, 0.5f, 0.0f, 2.0f, 2.0f);     // hue edge on a bucket start
  setBox(records[10], -0.2f, -0.1f, 1.2f, 0.5f, 0.4f, 0.5f);           // centres off the axis
  setBox(records[13], 0.5f, plm_colour::saturationOfExtremes(200, 100), 0.5f, 2.0f, 0.0f, 2.0f);
  setBox(records[15], 0.5f, 0.5f, unit(100), 2.0f, 2.0f, -0.01f);  // negative width
  setBox(records[18], 0.999f, 0.5f, 0.5f, 0.004f, 2.0f, 2.0f);     // hue edge above the last bucket

  // Learning from a sample gives a box of the sample's extent; learning from
  // an image without foreground pixels gives negative widths (the maxima
  // are still -1000).
  plm_test::TempDir folder;
  ASSERT_FALSE(folder.path().empty());
  const std::string sample = folder.file("sample.png");
  const std::string blank = folder.file("blank.png");
  using plm_colour_test::Rgb;
  ASSERT_TRUE(plm_colour_test::writeRgbPng(
      sample, 4, 1, {Rgb{255, 255, 255}, Rgb{120, 40, 200}, Rgb{90, 20, 160}, Rgb{150, 60, 230}}));
  ASSERT_TRUE(plm_colour_test::writeRgbPng(blank, 2, 1, {Rgb{10, 200, 30}, Rgb{10, 200, 30}}));
  indexer.getHSVThreshold(VyxUnicodeString("purple"), VyxUnicodeString(sample.c_str()));
  indexer.getHSVThreshold(VyxUnicodeString("orange"), VyxUnicodeString(blank.c_str()));
  ASSERT_LT(records[11].dS, 0.0f) << "learning from a blank image should leave negative widths";
  ASSERT_GT(records[24].dH, 0.0f) << "learning should have widened purple's box";

  expectEveryColourClassifiedAsRecordsDo("edited and learned boxes", records, count);
}
