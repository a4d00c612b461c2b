// Threshold learning: bounds from sample images, the hue fold, the black and
// white boxes, and what a failed call leaves alone.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ColourTestImages.h"
#include "PLMImageIndexing.h"
#include "TestSupport.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace {

using namespace plm_colour_test;

// expectBox() walks these members as a run of twelve floats, so their order must match boxOf() and
// the list of field names, and each must stay a float.
struct Box {
  float minH, minS, minV, maxH, maxS, maxV;
  float h, s, v, dh, ds, dv;
};

Box boxOf(const PLMReferenceColor& r) {
  return Box{r.MinH, r.MinS, r.MinV, r.MaxH, r.MaxS, r.MaxV, r.H, r.S, r.V, r.dH, r.dS, r.dV};
}

void expectBox(const PLMReferenceColor& record, const Box& expected, const char* name) {
  const Box actual = boxOf(record);
  const float* a = &actual.minH;
  const float* e = &expected.minH;
  const char* const kFields[] = {"MinH", "MinS", "MinV", "MaxH", "MaxS", "MaxV", "H", "S", "V", "dH", "dS", "dV"};
  // A field added to Box also needs its name in the list and a higher count here.
  for (int i = 0; i < 12; ++i) EXPECT_FLOAT_EQ(a[i], e[i]) << name << " " << kFields[i];
}

// Everything a call may or may not change, for before/after comparisons.
std::string stateOf(PLMImageIndexing& indexer) {
  // The dumps write to stdout, so this function opens a capture itself and must not be called
  // inside another one.
  testing::internal::CaptureStdout();
  indexer.dumpColorArray(PLM_DUMP_ALL_COLORS);
  for (int i = 0; i < indexer._NbCol; ++i) indexer._TabCol[i].dumpForCode(nullptr, PLM_CODE_FOR_TABLE);
  std::string text = testing::internal::GetCapturedStdout();
  // Bounds are read directly because the generated code does not contain them, and over the full
  // capacity, so that a change behind the records in use shows as well.
  for (int i = 0; i < PLMImageIndexing::kTableCapacity; ++i) {
    const PLMReferenceColor& r = indexer._TabCol[i];
    for (float bound : {r.MinH, r.MinS, r.MinV, r.MaxH, r.MaxS, r.MaxV}) text += std::to_string(bound) + " ";
  }
  return text;
}

class ThresholdLearning : public testing::Test {
 protected:
  // Writes a one-row image. PNG is lossless, so learning sees exactly these colours; the first
  // pixel acts as the background and is left out of the bounds.
  std::string sample(const std::string& name, const std::vector<Rgb>& pixels) {
    const std::string path = _dir.file(name + ".png");
    EXPECT_TRUE(writeRgbPng(path, static_cast<int>(pixels.size()), 1, pixels));
    return path;
  }
  static void learn(PLMImageIndexing& indexer, const char* name, const std::string& path) {
    indexer.getHSVThreshold(VyxUnicodeString(name), VyxUnicodeString(path.c_str()));
  }

  plm_test::TempDir _dir;
};

}  // namespace

TEST_F(ThresholdLearning, RedFromPureRed) {
  PLMImageIndexing indexer;
  learn(indexer, "red", sample("red", {kWhite, kRed, kRed, kWhite, kRed}));
  // All five pixels are counted, background included, though only the three red ones shape the
  // box. Had white taken part, its saturation of 0 would have pulled MinS down.
  EXPECT_EQ(indexer._NbPixels, 5);
  // Record 7 starts from its upper edges; every sample saturation (1) is
  // above its 0.15, so MinS keeps it.
  expectBox(indexer._TabCol[7], {0.0f, 0.15f, 1.0f, 0.0f, 1.0f, 1.0f, 0.0035f, 0.575f, 1.0f, 0.007f, 0.85f, 0.0f},
            "red");
  // A fresh indexer supplies the expected values: two records are called red, and only the first
  // one learns.
  PLMImageIndexing predefined;
  expectBox(indexer._TabCol[8], boxOf(predefined._TabCol[8]), "the second red is not learned");
  EXPECT_EQ(indexer._TabCol[7].Count, 0);
  EXPECT_EQ(indexer._TabCol[7].Name, "red");
}

TEST_F(ThresholdLearning, HuesNearAFullTurnFoldOntoTheLowEnd) {
  const Rgb nearlyFullTurn{255, 0, 8};
  float h = 0, s = 0, v = 0;
  VyxConvertFloatRGBToFloatHSV(1.0f, 0.0f, 8 / 255.0f, &h, &s, &v);
  // Makes sure that the sample lies in the range to be folded: its hue is about 1 - (8/255)/6 =
  // 0.9948, which folds to 0.0052. Without the fold, one such pixel would stretch a red box over
  // nearly the whole hue range.
  ASSERT_GT(h, 0.993f);
  ASSERT_NEAR(h, 0.995f, 0.001f);
  PLMImageIndexing indexer;
  learn(indexer, "red", sample("folded", {kWhite, nearlyFullTurn}));
  EXPECT_EQ(indexer._TabCol[7].MinH, 1.0f - h);
  EXPECT_EQ(indexer._TabCol[7].MaxH, 1.0f - h);
  EXPECT_NEAR(indexer._TabCol[7].MaxH, 0.005f, 0.001f);
}

TEST_F(ThresholdLearning, BlackAndWhiteGetFixedBoxesFromAnyReadableSample) {
  // Holds no black pixel, which shows that the black box does not come from the sample.
  const std::string path = sample("mixed", {kWhite, kRed, kBlue, {40, 200, 90}});
  PLMImageIndexing indexer;
  learn(indexer, "black", path);
  learn(indexer, "white", path);
  // Centres and widths follow from the fixed bounds: white's value runs from 0.7 to 1, giving
  // centre 0.85 and width 0.3. Hue is left fully open, as it says nothing about greys.
  expectBox(indexer._TabCol[0], {0.0f, 0.0f, 0.0f, 1.0f, 1.0f, 0.2f, 0.5f, 0.5f, 0.1f, 1.0f, 1.0f, 0.2f}, "black");
  expectBox(indexer._TabCol[1], {0.0f, 0.0f, 0.7f, 1.0f, 0.1f, 1.0f, 0.5f, 0.05f, 0.85f, 1.0f, 0.1f, 0.3f}, "white");
}

TEST_F(ThresholdLearning, AllBackgroundRebuildsTheBoxFromUntouchedBounds) {
  PLMImageIndexing indexer;
  // A copy, not a reference, since learning overwrites the record.
  const PLMReferenceColor before = indexer._TabCol[24];  // first purple
  // Each pixel equals the first, so all six are background and no bound is updated.
  learn(indexer, "purple", sample("blank", std::vector<Rgb>(6, kBlue)));
  EXPECT_EQ(indexer._NbPixels, 6);
  const PLMReferenceColor& after = indexer._TabCol[24];
  EXPECT_EQ(after.MinH, before.MinH);
  EXPECT_EQ(after.MaxH, -1000.0f);
  // The maximum is still at its unset -1000, so maximum minus minimum plus the 0.007 hue margin
  // gives a width near -1000.
  EXPECT_FLOAT_EQ(after.dH, (-1000.0f - before.MinH) + 0.007f);
  EXPECT_LT(after.dS, 0.0f);
  EXPECT_LT(after.dV, 0.0f);
}

TEST_F(ThresholdLearning, SamplesLearnedOneAfterAnotherAddUp) {
  PLMImageIndexing indexer;
  learn(indexer, "red", sample("bright", {kWhite, kRed}));
  learn(indexer, "red", sample("dark", {kWhite, {128, 0, 0}}));
  // The pixel count is that of the latest sample, not a sum, while the bounds go on from the
  // earlier call.
  EXPECT_EQ(indexer._NbPixels, 2);
  EXPECT_EQ(indexer._TabCol[7].MinV, 128 / 255.0f);
  EXPECT_EQ(indexer._TabCol[7].MaxV, 1.0f);
  // The centre is the middle of both samples' range: halfway between 0.502 and 1, about 0.751.
  EXPECT_FLOAT_EQ(indexer._TabCol[7].V, (1.0f - 128 / 255.0f) * 0.5f + 128 / 255.0f);
}

TEST_F(ThresholdLearning, LearningAfterARunKeepsCountsAndProcessedPixels) {
  PLMImageIndexing indexer;
  MemoryImage image = MemoryImage::rgb(kWorkedExampleWidth, kWorkedExampleHeight, workedExamplePixels());
  ASSERT_EQ(indexer.runColorIndexing(image.get()), 0);
  learn(indexer, "blue", sample("blue", {kWhite, kBlue, {0, 0, 200}}));
  // From here the two counters describe different images: 3 pixels in the sample, 100 processed by
  // the run before it.
  EXPECT_EQ(indexer._NbPixels, 3);
  EXPECT_EQ(indexer._NbProcessedPixels, 100);
  // The first blue after the run's sort is the one that learned.
  EXPECT_EQ(indexer._TabCol[1].Name, "blue");
  EXPECT_EQ(indexer._TabCol[1].Count, 29);
  // The darker blue sets the minimum: 200/255, about 0.784.
  EXPECT_FLOAT_EQ(indexer._TabCol[1].MinV, 200 / 255.0f);
  EXPECT_EQ(indexer._TabCol[0].Count, 57);
}

TEST_F(ThresholdLearning, FailedCallsChangeNothing) {
  plm_test::TempDir dir;
  const std::string readable = sample("red", {kWhite, kRed});
  struct Case {
    const char* name;
    const char* colour;
    std::string path;
    const char* message;
  };
  // The name is checked before the file is read, so an unknown name stays silent even when the
  // file is missing. Only a known name with an unreadable file prints the message.
  const Case kCases[] = {
      {"empty path", "red", "", ""},
      {"empty path and unknown name", "teal", "", ""},
      {"unknown name", "teal", readable, ""},
      {"unknown name, unreadable file", "teal", dir.file("missing.png"), ""},
      {"unreadable file", "red", dir.file("missing.png"), "Error: impossible to read the image!\n"},
  };
  for (const Case& c : kCases) {
    PLMImageIndexing indexer;
    MemoryImage image = MemoryImage::rgb(2, 1, {kWhite, kBlue});
    // A run first, so that the table holds counts that a failed call could spoil.
    ASSERT_EQ(indexer.runColorIndexing(image.get()), 0);
    // Taken before the capture below opens, because stateOf() captures stdout too; for the same
    // reason the message is fetched before the state is compared.
    const std::string before = stateOf(indexer);
    testing::internal::CaptureStdout();
    learn(indexer, c.colour, c.path);
    EXPECT_EQ(testing::internal::GetCapturedStdout(), c.message) << c.name;
    EXPECT_EQ(stateOf(indexer), before) << c.name;
  }
}
