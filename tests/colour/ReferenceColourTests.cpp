// The reference colour record: defaults, membership and overlap tests, the
// seeded minima, the two dumps and copying.
#include <cmath>
#include <limits>
#include <string>

#include <gtest/gtest.h>

#include "PLMReferenceColor.h"

namespace {

// Sets the centre and the full widths only; colour, count and the Min/Max bounds keep their
// defaults. A width of 0.1 around 0.2 means 0.15 to 0.25, not 0.1 to 0.3.
PLMReferenceColor box(float h, float s, float v, float dh, float ds, float dv) {
  PLMReferenceColor record;
  record.H = h;
  record.S = s;
  record.V = v;
  record.dH = dh;
  record.dS = ds;
  record.dV = dv;
  return record;
}

// GoogleTest allows one stdout capture at a time, so this must not be called while another capture
// is open.
std::string dumpOf(const PLMReferenceColor& record) {
  testing::internal::CaptureStdout();
  record.dump();
  return testing::internal::GetCapturedStdout();
}

std::string dumpForCodeOf(const PLMReferenceColor& record, int mode) {
  testing::internal::CaptureStdout();
  record.dumpForCode(nullptr, mode);
  return testing::internal::GetCapturedStdout();
}

// A red record with a colour and a count, as threshold learning leaves one.
PLMReferenceColor sampleRed() {
  // The colour is picked to tell rounding from truncation: 0.5 * 255 is 127.5, which dump() prints
  // as 128 and dumpForCode() as 127. The other two channels come to 51 and 255 either way.
  PLMReferenceColor record = box(0.021f, 0.575f, 0.600f, 0.042f, 0.850f, 0.800f);
  record.Name = "red";
  record.R = 0.5f;
  record.G = 0.2f;
  record.B = 1.0f;
  record.Count = 57;
  return record;
}

// Each ordered comparison with NaN is false, so the outcome depends on whether a check asks for
// "inside" or for "outside"; the tests below pin both.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

}  // namespace

TEST(ReferenceColour, DefaultRecordIsEmptyWithUnsetBounds) {
  const PLMReferenceColor record;
  EXPECT_EQ(record.Name, "");
  for (float field : {record.R, record.G, record.B, record.H, record.S, record.V, record.dH, record.dS, record.dV})
    EXPECT_EQ(field, 0.0f);
  // The bounds start inverted, so that the first value in 0..1 lowers a minimum and raises a
  // maximum without a special case for an empty record.
  for (float minimum : {record.MinH, record.MinS, record.MinV}) EXPECT_EQ(minimum, 1000.0f);
  for (float maximum : {record.MaxH, record.MaxS, record.MaxV}) EXPECT_EQ(maximum, -1000.0f);
  EXPECT_EQ(record.Count, 0);
  // A zero-width box holds its centre only.
  EXPECT_EQ(record.checkColorHSVDistance(0.0f, 0.0f, 0.0f), 1);
  // The widening is a share of the width, so a zero width gets none, and an offset of 0.001 in a
  // single channel is enough to be refused.
  EXPECT_EQ(record.checkColorHSVDistance(0.001f, 0.0f, 0.0f), 0);
  EXPECT_EQ(record.checkColorHSVDistance(0.0f, 0.001f, 0.0f), 0);
  EXPECT_EQ(record.checkColorHSVDistance(0.0f, 0.0f, 0.001f), 0);
}

// The accepted distance from the centre is 0.501 times the width, not 0.5. For a width of 0.1 that
// is 0.0501, so hue 0.2501 around 0.2 is still inside and 0.2502 is out. The slack keeps colours
// on the exact edge from being lost to float rounding.
TEST(ReferenceColour, MembershipWidensEachHalfExtentTo0501OfTheWidth) {
  // Hue box 0.2 +- 0.05 (accepting +- 0.0501); saturation and value boxes
  // cover everything.
  const PLMReferenceColor narrowHue = box(0.2f, 0.5f, 0.5f, 0.1f, 1.0f, 1.0f);
  const PLMReferenceColor fullHue = box(0.5f, 0.5f, 0.5f, 1.0f, 1.0f, 1.0f);
  // Accepts hues up to about 0.042. Hue 0.99 is close to it on the colour circle, but the plain
  // difference of 0.969 is what counts.
  const PLMReferenceColor redLow = box(0.021f, 0.5f, 0.5f, 0.042f, 1.0f, 1.0f);
  struct Case {
    const char* name;
    // A reference, so the records must outlive the table of cases.
    const PLMReferenceColor& record;
    float h, s, v;
    int inside;
  };
  // The NaN rows use the box that covers the full range in each channel, so nothing but the NaN
  // can cause the refusal. The rows outside in saturation and value lie 0.6 from the centre,
  // against an accepted 0.501.
  const Case kCases[] = {
      {"centre", narrowHue, 0.2f, 0.5f, 0.5f, 1},
      {"exactly on the upper edge", narrowHue, 0.25f, 0.5f, 0.5f, 1},
      {"exactly on the lower edge", narrowHue, 0.15f, 0.5f, 0.5f, 1},
      {"in the 0.001 widening", narrowHue, 0.2501f, 0.5f, 0.5f, 1},
      {"beyond the widening", narrowHue, 0.2502f, 0.5f, 0.5f, 0},
      {"full hue width admits hue 0", fullHue, 0.0f, 0.5f, 0.5f, 1},
      {"full hue width admits hue 1", fullHue, 1.0f, 0.5f, 0.5f, 1},
      {"hue does not wrap: 0.99 is far from 0.021", redLow, 0.99f, 0.5f, 0.5f, 0},
      {"saturation outside", narrowHue, 0.2f, 1.1f, 0.5f, 0},
      {"value outside", narrowHue, 0.2f, 0.5f, -0.1f, 0},
      {"NaN hue", fullHue, kNaN, 0.5f, 0.5f, 0},
      {"NaN saturation", fullHue, 0.5f, kNaN, 0.5f, 0},
      {"NaN value", fullHue, 0.5f, 0.5f, kNaN, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(c.record.checkColorHSVDistance(c.h, c.s, c.v), c.inside) << c.name;
}

TEST(ReferenceColour, BoxesThatTouchOverlapAndAcceptTheCommonEdge) {
  // Binary fractions, so the edges are exact: 0.125 .. 0.375 and 0.375 .. 0.625.
  const PLMReferenceColor left = box(0.25f, 0.5f, 0.5f, 0.25f, 0.5f, 0.5f);
  const PLMReferenceColor right = box(0.5f, 0.5f, 0.5f, 0.25f, 0.5f, 0.5f);
  // Its lower hue edge is 0.5 - 0.12495 = 0.37505, just above the 0.375 where the left box ends.
  // The overlap test has no widening: with the factor 0.501 these two boxes would meet.
  const PLMReferenceColor apart = box(0.5f, 0.5f, 0.5f, 0.2499f, 0.5f, 0.5f);
  // Hue and saturation equal those of the left box; value runs from 0.85 to 0.95 against 0.25 to
  // 0.75. One separated channel is enough to rule out an overlap.
  const PLMReferenceColor apartInValue = box(0.25f, 0.5f, 0.9f, 0.25f, 0.5f, 0.1f);
  // Overlap is the answer unless some channel proves a gap, and no comparison with NaN can prove
  // one. Membership goes the other way and refuses NaN.
  const PLMReferenceColor nanCentre = box(kNaN, kNaN, kNaN, 0.0f, 0.0f, 0.0f);
  struct Case {
    const char* name;
    const PLMReferenceColor& a;
    const PLMReferenceColor& b;
    bool overlap;
  };
  const Case kCases[] = {
      {"touching on hue", left, right, true},
      {"a hair apart on hue", left, apart, false},
      {"separated on value only", left, apartInValue, false},
      {"itself", left, left, true},
      {"NaN never separates", left, nanCentre, true},
  };
  for (const Case& c : kCases) {
    // Asked in both directions, since the answer must not depend on which record is the receiver.
    EXPECT_EQ(c.a.isHSVIntersected(c.b), c.overlap) << c.name;
    EXPECT_EQ(c.b.isHSVIntersected(c.a), c.overlap) << c.name << " (swapped)";
  }
  // The common edge belongs to both boxes, so one colour can be a member of two records.
  EXPECT_EQ(left.checkColorHSVDistance(0.375f, 0.5f, 0.5f), 1);
  EXPECT_EQ(right.checkColorHSVDistance(0.375f, 0.5f, 0.5f), 1);
}

TEST(ReferenceColour, UpdateOtherParamSeedsMinimaWithTheUpperEdges) {
  PLMReferenceColor full = box(0.5f, 0.04f, 0.925f, 1.0f, 0.08f, 0.15f);
  full.udpateOtherParam();
  // Each minimum becomes centre plus half the width, here 0.5 + 0.5. Learning can then only lower
  // it from the top of the box.
  EXPECT_EQ(full.MinH, 1.0f);
  EXPECT_FLOAT_EQ(full.MinS, 0.08f * 0.5f + 0.04f);
  EXPECT_FLOAT_EQ(full.MinV, 0.15f * 0.5f + 0.925f);
  PLMReferenceColor highRed = box(0.96f, 0.575f, 0.6f, 0.081f, 0.85f, 0.8f);
  highRed.udpateOtherParam();
  EXPECT_GT(highRed.MinH, 1.0f);
  // 0.96 + 0.0405 = 1.0005: the seed is not clamped to the end of the hue range.
  EXPECT_FLOAT_EQ(highRed.MinH, 1.0005f);
  // Only the minima are seeded; the maxima stay at their unset value, and the box itself is not
  // altered.
  for (float maximum : {highRed.MaxH, highRed.MaxS, highRed.MaxV}) EXPECT_EQ(maximum, -1000.0f);
  EXPECT_EQ(highRed.H, 0.96f);
  EXPECT_EQ(highRed.dH, 0.081f);
}

TEST(ReferenceColour, DumpRoundsColourAndPrintsFiveLines) {
  EXPECT_EQ(dumpOf(sampleRed()),
            "Name: \"red\"\n"
            "Red: 128    Green: 51    Blue: 255\n"
            "Hue: 0.021    Saturation: 0.575    Value: 0.600\n"
            "dHue: 0.042    dSaturation: 0.850    dValue: 0.800\n"
            "--> Count: 57\n");
}

TEST(ReferenceColour, DumpForCodeTruncatesColourAndPrefixesByMode) {
  // A bar marks each place where the mode's prefix belongs, so one text serves both output forms.
  const char* kBody =
      "Name = \"red\";\n|R = 127.f/255.f;\n|G = 51.f/255.f;\n|B = 255.f/255.f;\n|H = 0.021f;\n|S = 0.575f;\n|"
      "V = 0.600f;\n|dH = 0.042f;\n|dS = 0.850f;\n|dV = 0.800f;\n";
  auto expected = [&](const std::string& prefix, const char* increment) {
    std::string text = "// --> red <--\n" + prefix;
    for (const char* p = kBody; *p; ++p) text += *p == '|' ? prefix : std::string(1, *p);
    // The increment brings its own newline, so this second one stands for the blank line that
    // closes each record.
    return text + increment + "\n";
  };
  struct Case {
    int mode;
    std::string prefix;
    const char* increment;
  };
  // Only mode 0 gives the plain member form; the other values tried, negative ones included, give
  // the form with dollar signs.
  const Case kCases[] = {
      {0, "_TabCol[_NbCol].", "_NbCol++;\n"},
      {1, "$_TabCol[$_NbCol]->", "$_NbCol++;\n"},
      {2, "$_TabCol[$_NbCol]->", "$_NbCol++;\n"},
      {-1, "$_TabCol[$_NbCol]->", "$_NbCol++;\n"},
  };
  for (const Case& c : kCases) EXPECT_EQ(dumpForCodeOf(sampleRed(), c.mode), expected(c.prefix, c.increment)) << c.mode;
}

TEST(ReferenceColour, CopiesAreDeepAndComplete) {
  PLMReferenceColor source = sampleRed();
  // Just two bounds are changed, so the copies must show set and unset bounds side by side. The
  // dumps do not print bounds, hence the separate checks below.
  source.MinH = 0.01f;
  source.MaxV = 0.9f;
  const PLMReferenceColor constructed(source);
  PLMReferenceColor assigned;
  assigned = source;
  const PLMReferenceColor* const copies[] = {&constructed, &assigned};
  for (const PLMReferenceColor* copy : copies) {
    EXPECT_EQ(dumpOf(*copy), dumpOf(source));
    EXPECT_EQ(dumpForCodeOf(*copy, 0), dumpForCodeOf(source, 0));
    EXPECT_EQ(copy->MinH, 0.01f);
    EXPECT_EQ(copy->MinS, 1000.0f);
    EXPECT_EQ(copy->MaxV, 0.9f);
    EXPECT_EQ(copy->MaxH, -1000.0f);
    EXPECT_EQ(copy->Count, 57);
  }
  // A copy that shared its name's storage with the source would rename both.
  assigned.Name = "blue";
  EXPECT_EQ(source.Name, "red");

  // Self-assignment: an operator that dropped the old name before reading the new one would lose
  // it here. The copy constructed earlier still holds the expected state.
  PLMReferenceColor& alias = source;
  source = alias;
  EXPECT_EQ(dumpOf(source), dumpOf(constructed));
}

TEST(ReferenceColour, ConvertRGBHSVPassesThroughTheHostConversion) {
  // Starting at -1, outside the result range, shows up an output that was not written. Pure blue
  // lies at 240 of 360 degrees, hence 2/3.
  float h = -1.0f, s = -1.0f, v = -1.0f;
  PLMReferenceColor::convertRGBHSV(0.0f, 0.0f, 1.0f, h, s, v);
  EXPECT_FLOAT_EQ(h, 2.0f / 3.0f);
  EXPECT_EQ(s, 1.0f);
  EXPECT_EQ(v, 1.0f);
}
