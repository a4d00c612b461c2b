// The shape descriptor on word buffers: its values against a plain
// evaluation of the transform, its refusals, its shape rule, the order
// exponent, the hand-over of the values, and its invariances.
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "SignatureFixtures.h"
#include "VyxShapeDescriptorART2D.h"

namespace {

using plm_test::kBlackWord;
using plm_test::kWhiteWord;

// The unit circle for a shape whose pixel centres lie `meanSquared` from
// their centroid on average: 1.6 RMS radii, each pixel a unit square.
double plainRadius(double meanSquared) { return 1.6 * std::sqrt(meanSquared + 1.0 / 6.0); }

// The transform evaluated the obvious way, in double, with the library's
// trigonometry: what the fast path must reproduce. Shape pixels are black.
std::vector<double> plainTransform(const std::vector<unsigned int>& words, int width, int height, int radialOrder,
                                   int angularOrder) {
  // The first pass finds the centroid. It divides by count, so the words need at least one black
  // pixel; with none, 0 / 0 would turn every later result into NaN.
  double count = 0.0;
  double sumX = 0.0;
  double sumY = 0.0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (words[y * width + x] == kBlackWord) {
        count += 1.0;
        sumX += x;
        sumY += y;
      }
  const double cx = sumX / count;
  const double cy = sumY / count;
  // A second pass is needed because squared distances can be summed only once the centroid is
  // known.
  double sumSquared = 0.0;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x)
      if (words[y * width + x] == kBlackWord) sumSquared += (x - cx) * (x - cx) + (y - cy) * (y - cy);
  // The 1/6 inside plainRadius keeps this above zero even for a single pixel: sumSquared is 0
  // there and the radius 1.6 * sqrt(1/6), about 0.653, so r / radius below stays defined.
  const double radius = plainRadius(sumSquared / count);
  double within = 0.0;  // F_00
  // Both sums are flat, radial order by radial order: (n, m) lies at n * angularOrder + m. They
  // start at zero.
  std::vector<double> re(radialOrder * angularOrder);
  std::vector<double> im(radialOrder * angularOrder);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      if (words[y * width + x] != kBlackWord) continue;
      const double r = std::hypot(x - cx, y - cy);
      // A pixel skipped here is missing from F_00 as well, so the sums and their divisor cover the
      // same set of pixels.
      if (r > radius) continue;  // beyond the unit circle
      within += 1.0;
      const double rho = r / radius;
      const double theta = std::atan2(y - cy, x - cx);
      for (int n = 0; n < radialOrder; ++n)
        for (int m = 0; m < angularOrder; ++m) {
          // atan2(0, 0) returns 0, which would add a full cosine to every m. Skipping m > 0 makes
          // a lone pixel give 2 at (1,0) and 0 at (1,1).
          if (r == 0.0 && m > 0) continue;  // no angle at the centroid
          // The radial function is 1 for n = 0 and otherwise swings between 2 at the centroid and
          // 2 or -2 on the circle, by whether n is even or odd.
          const double radial = n == 0 ? 1.0 : 2.0 * std::cos(plm_test::kPi * n * rho);
          re[n * angularOrder + m] += radial * std::cos(m * theta);
          // The minus sign makes the angular factor exp(-i m theta). It has no effect on the
          // values returned here, which are magnitudes.
          im[n * angularOrder + m] -= radial * std::sin(m * theta);
        }
    }
  std::vector<double> values;
  // (0,0) is left out since it would be within / within = 1 for any shape. The others keep their
  // order, so (n, m) ends up at index n * angularOrder + m - 1; with 12 angular orders (1,0) is
  // value 11.
  for (int n = 0; n < radialOrder; ++n)
    for (int m = 0; m < angularOrder; ++m)
      if (n != 0 || m != 0) values.push_back(std::hypot(re[n * angularOrder + m], im[n * angularOrder + m]) / within);
  return values;
}

// About one pixel in three is black. The raw generator output is used rather than a distribution,
// because the standard fixes the sequence of mt19937 for a seed but not what a distribution makes
// of it; the same seed gives the same picture everywhere.
std::vector<unsigned int> randomWords(int width, int height, unsigned seed) {
  std::mt19937 random(seed);
  std::vector<unsigned int> words(static_cast<std::size_t>(width) * height);
  for (unsigned int& word : words) word = random() % 3 == 0 ? kBlackWord : kWhiteWord;
  return words;
}

// Compares value by value, so a right set of values in the wrong order fails too.
TEST(ShapeDescriptor, MatchesThePlainTransformInDocumentedOrder) {
  struct Case {
    const char* name;
    int width;
    int height;
    std::vector<unsigned int> words;
    unsigned short radialOrder;
    unsigned short angularOrder;
  };
  const std::vector<unsigned int> pixel = {kBlackWord};
  const std::vector<unsigned int> line = {kBlackWord, kBlackWord, kBlackWord};  // one pixel at the centroid
  const Case kCases[] = {
      {"section-sized noise, usual orders", 200, 200, randomWords(200, 200, 1), 3, 12},
      {"noise, largest orders", 60, 60, randomWords(60, 60, 2), 64, 64},
      {"odd size, pixel count no multiple of a chunk", 37, 5, randomWords(37, 5, 3), 7, 9},
      {"wide image", 301, 77, randomWords(301, 77, 4), 3, 12},
      {"radial orders only", 40, 40, randomWords(40, 40, 5), 5, 1},
      {"angular orders only", 40, 40, randomWords(40, 40, 6), 1, 2},
      {"one pixel, all at the centroid", 1, 1, pixel, 3, 12},
      {"one pixel, largest orders", 1, 1, pixel, 64, 64},
      {"three in a row, middle one at the centroid", 3, 1, line, 64, 64},
  };
  for (const Case& c : kCases) {
    const std::vector<float> values = plm_test::describe(c.words, c.width, c.height, c.radialOrder, c.angularOrder);
    const std::vector<double> expected = plainTransform(c.words, c.width, c.height, c.radialOrder, c.angularOrder);
    // describe returns an empty vector when the descriptor refuses, so this also stops the test
    // before a refusal could pass as a loop over nothing. Orders 3 and 12 give 35 values, 64 and
    // 64 give 4095.
    ASSERT_EQ(values.size(), static_cast<std::size_t>(c.radialOrder * c.angularOrder - 1)) << c.name;
    // Float sums: the error grows slowly with the orders.
    const double tolerance = 1e-6 * (1 + c.radialOrder + c.angularOrder);
    // The bound works out at 1.6e-5 for orders 3 and 12 and 1.29e-4 for 64 and 64.
    for (std::size_t i = 0; i < values.size(); ++i)
      ASSERT_NEAR(values[i], expected[i], tolerance) << c.name << ", value " << i;
  }
}

// Checks against values worked out by hand, independently of plainTransform.
TEST(ShapeDescriptor, KnownValuesOfASymmetricShape) {
  // A centred 2 x 2 block: four pixels at distance sqrt(1/2) from the
  // centroid, at 45 + k 90 degrees, so only multiples of 4 survive the
  // angular sum; the circle's radius is 1.6 RMS radii.
  const std::vector<unsigned int> words = {kWhiteWord, kWhiteWord, kWhiteWord, kWhiteWord, kBlackWord,
                                           kBlackWord, kWhiteWord, kBlackWord, kBlackWord};
  // The mean squared distance is 0.5, so the radius is 1.6 * sqrt(2/3), about 1.306, and rho about
  // 0.541. That makes R_1 about -0.259; fabs is taken because the descriptor gives magnitudes.
  const double distance = std::sqrt(0.5);
  const float r1 =
      static_cast<float>(std::fabs(2.0 * std::cos(plm_test::kPi * distance / plainRadius(distance * distance))));
  const std::vector<float> values = plm_test::describe(words, 3, 3, 2, 5);
  // At m = 4 each of the four angles has cos(4 theta) = -1: the sum is -4, and its magnitude over
  // F_00 = 4 is 1. For m = 1 to 3 the four terms cancel.
  const std::vector<float> expected = {0,  0, 0, 1,       // (0,1) .. (0,4)
                                       r1, 0, 0, 0, r1};  // (1,0) .. (1,4)
  ASSERT_EQ(values.size(), expected.size());
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(values[i], expected[i], 1e-6) << "value " << i;
}

TEST(ShapeDescriptor, RefusesWhatItCannotDescribe) {
  const std::vector<unsigned int> square = plm_test::rasterisedWords(plm_test::squareShape(), 20, 1.0);
  // 400 words fill the 20 x 20 size given with them below.
  const std::vector<unsigned int> ground(400, 0xFFCCCCCCu);
  const float kNaN = std::numeric_limits<float>::quiet_NaN();
  const float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    const unsigned int* words;
    unsigned short width;
    unsigned short height;
    unsigned short radialOrder;
    unsigned short angularOrder;
    float exponent;
    int status;
  };
  // Each row spoils one input and leaves the rest valid, so the expected status can have one cause
  // only. In the last row the highest total order is 63 + 63 = 126, and 126^30 is about 1e63
  // against a float maximum near 3.4e38.
  const Case kCases[] = {
      {"no words", nullptr, 20, 20, 3, 12, 0.0f, VyxShapeNoImage},
      {"width 0", square.data(), 0, 20, 3, 12, 0.0f, VyxShapeNoImage},
      {"height 0", square.data(), 20, 0, 3, 12, 0.0f, VyxShapeNoImage},
      {"only light-grey ground", ground.data(), 20, 20, 3, 12, 0.0f, VyxShapeNoShape},
      {"radial order 0", square.data(), 20, 20, 0, 12, 0.0f, VyxShapeBadOrder},
      {"angular order 0", square.data(), 20, 20, 3, 0, 0.0f, VyxShapeBadOrder},
      {"radial order 65", square.data(), 20, 20, 65, 12, 0.0f, VyxShapeBadOrder},
      {"angular order 65535", square.data(), 20, 20, 3, 65535, 0.0f, VyxShapeBadOrder},
      {"orders 1 and 1: nothing but F_00", square.data(), 20, 20, 1, 1, 0.0f, VyxShapeBadOrder},
      {"exponent NaN", square.data(), 20, 20, 3, 12, kNaN, VyxShapeBadExponent},
      {"exponent infinite", square.data(), 20, 20, 3, 12, kInfinity, VyxShapeBadExponent},
      {"exponent minus infinite", square.data(), 20, 20, 3, 12, -kInfinity, VyxShapeBadExponent},
      {"weight 126^30 beyond float", square.data(), 20, 20, 64, 64, 30.0f, VyxShapeValueOverflow},
  };
  for (const Case& c : kCases) {
    // A new descriptor for each case, so that no case can see the input or result of the one
    // before.
    VyxShapeDescriptorART2D descriptor;
    descriptor.SetImage(c.words, c.width, c.height);
    descriptor.SetParameters(c.radialOrder, c.angularOrder, c.exponent);
    EXPECT_EQ(descriptor.Run(), c.status) << c.name;
    float* values = reinterpret_cast<float*>(&descriptor);  // must be overwritten
    // Starts away from 0, as the pointer starts away from null: an argument left untouched by the
    // refusal would otherwise pass the checks below.
    unsigned short count = 7;
    EXPECT_NE(descriptor.GetDescriptor(values, count), 0) << c.name;
    EXPECT_EQ(values, nullptr) << c.name;
    EXPECT_EQ(count, 0) << c.name;
  }
}

// Both orders may run from 1 to 64 as long as something besides F_00 remains: (1,2) and (2,1) each
// leave a single value.
TEST(ShapeDescriptor, AcceptsTheLargestOrdersAndTheSmallestThatGiveAValue) {
  const std::vector<unsigned int> square = plm_test::rasterisedWords(plm_test::squareShape(), 20, 1.0);
  struct Case {
    unsigned short radialOrder;
    unsigned short angularOrder;
  };
  const Case kCases[] = {{64, 64}, {1, 2}, {2, 1}, {3, 12}, {64, 1}};
  for (const Case& c : kCases) {
    EXPECT_EQ(plm_test::describe(square, 20, 20, c.radialOrder, c.angularOrder).size(),
              static_cast<std::size_t>(c.radialOrder * c.angularOrder - 1))
        << c.radialOrder << " x " << c.angularOrder;
  }
}

TEST(ShapeDescriptor, DarkPixelsAreTheShape) {
  struct Case {
    const char* name;
    unsigned int word;
    bool isShape;
  };
  // Red sits in the low byte of a word. The luminances in the names fit the weights 0.299, 0.587
  // and 0.114: 0.299 * 255 is 76, and yellow is 76 + 150 = 226. The greys 127 and 128 pin the
  // threshold from both sides, and the pairs with and without a top byte show that it does not
  // count.
  const Case kCases[] = {
      {"black", 0x00000000u, true},
      {"black, alpha byte set", 0xFF000000u, true},
      {"white", 0x00FFFFFFu, false},
      {"light grey 204", 0x00CCCCCCu, false},
      {"opaque light grey", 0xFFCCCCCCu, false},
      {"grey 127, just below half scale", 0x007F7F7Fu, true},
      {"grey 128, half scale", 0x00808080u, false},
      {"red (luminance 76)", 0x000000FFu, true},
      {"green (150)", 0x0000FF00u, false},
      {"blue (29)", 0x00FF0000u, true},
      {"yellow (226)", 0x0000FFFFu, false},
  };
  for (const Case& c : kCases) {
    // A dark pixel two places before the one tested, so the image has a
    // shape either way. With radial order 2 the one value is |F_10| / F_00:
    // the dark pixel alone lies at the centroid (R_1 = 2 cos 0 = 2); with the
    // tested one, both lie one pixel from it, on a circle of radius
    // plainRadius(1), and R_1 = 2 cos(pi / plainRadius(1)) for each.
    const std::vector<unsigned int> words = {kBlackWord, kWhiteWord, c.word};
    const std::vector<float> values = plm_test::describe(words, 3, 1, 2, 1);
    ASSERT_EQ(values.size(), 1u) << c.name;
    // About 0.489: plainRadius(1) is 1.728 and 2 cos(pi / 1.728) is -0.489. That is far enough
    // from 2 for the two outcomes not to be confused.
    const double pair = std::fabs(2.0 * std::cos(plm_test::kPi / plainRadius(1.0)));
    EXPECT_NEAR(values[0], c.isShape ? pair : 2.0, 1e-6) << c.name;
  }
}

// A value (n, m) is expected to be the unweighted one times (n + m)^exponent. The weight is 1 at
// (0,1) and (1,0) whatever the exponent, and largest or smallest at (2,11), where n + m = 13.
TEST(ShapeDescriptor, ExponentWeighsEachValueByItsTotalOrder) {
  const std::vector<unsigned int> words = plm_test::sectionWords(plm_test::lShape());
  const std::vector<float> plain = plm_test::describe(words, 200, 200, 3, 12, 0.0f);
  ASSERT_EQ(plain.size(), 35u);
  const float kExponents[] = {1.0f, -1.0f, 0.1f, 2.5f};
  for (float exponent : kExponents) {
    const std::vector<float> weighted = plm_test::describe(words, 200, 200, 3, 12, exponent);
    ASSERT_EQ(weighted.size(), plain.size()) << exponent;
    std::size_t i = 0;
    for (int n = 0; n < 3; ++n)
      for (int m = 0; m < 12; ++m) {
        // i must not advance here, as the output has no entry for (0,0). A negative exponent would
        // also have no finite weight for total order 0.
        if (n == 0 && m == 0) continue;
        const double expected = std::pow(n + m, static_cast<double>(exponent)) * plain[i];
        // The bound is absolute for small values and relative for large ones; at exponent 2.5 the
        // weight reaches 13^2.5, about 609, and float rounding grows with it.
        EXPECT_NEAR(weighted[i], expected, 1e-6 * (1.0 + expected))
            << "exponent " << exponent << ", (" << n << "," << m << ")";
        ++i;
      }
  }
}

TEST(ShapeDescriptor, HandsOverAFreshCopyAndForgetsOnNewInput) {
  const std::vector<unsigned int> words = plm_test::rasterisedWords(plm_test::lShape(), 40, 3.0);
  VyxShapeDescriptorART2D descriptor;
  float* values = nullptr;
  unsigned short count = 0;
  EXPECT_EQ(descriptor.GetDescriptor(values, count), VyxShapeNotComputed) << "before any Run";

  descriptor.SetImage(words.data(), 40, 40);
  descriptor.SetParameters(3, 12, 0.0f);
  ASSERT_EQ(descriptor.Run(), 0);
  float* first = nullptr;
  float* second = nullptr;
  // Both arrays are held at once, so different addresses prove two allocations. The caller owns
  // each and frees it with delete[].
  ASSERT_EQ(descriptor.GetDescriptor(first, count), 0);
  ASSERT_EQ(descriptor.GetDescriptor(second, count), 0);
  ASSERT_EQ(count, 35);
  EXPECT_NE(first, second);
  for (int i = 0; i < count; ++i) EXPECT_EQ(first[i], second[i]) << i;
  delete[] first;
  delete[] second;

  descriptor.SetParameters(2, 2, 0.0f);
  EXPECT_NE(descriptor.GetDescriptor(values, count), 0) << "parameters changed since the Run";
  // Running again without another SetImage succeeds, so changing the parameters drops the result
  // but keeps the image.
  ASSERT_EQ(descriptor.Run(), 0);
  // The same pointer and size as before: setting the image counts as new input even if nothing
  // about it differs.
  descriptor.SetImage(words.data(), 40, 40);
  EXPECT_NE(descriptor.GetDescriptor(values, count), 0) << "image set again since the Run";
  EXPECT_EQ(values, nullptr);
}

// Both outputs of one run, values and complex coefficients; both stay empty if the run is refused.
struct Described {
  std::vector<float> values;
  std::vector<std::complex<float>> coefficients;
};

// Creates its own descriptor, so two calls on one thread share no object; anything the second
// reuses must have outlived the first descriptor.
Described describeFully(const std::vector<unsigned int>& words, int side, unsigned short radialOrder,
                        unsigned short angularOrder, float exponent) {
  VyxShapeDescriptorART2D descriptor;
  descriptor.SetImage(words.data(), static_cast<unsigned short>(side), static_cast<unsigned short>(side));
  descriptor.SetParameters(radialOrder, angularOrder, exponent);
  Described described;
  if (descriptor.Run() != 0) return described;
  float* values = nullptr;
  unsigned short count = 0;
  if (descriptor.GetDescriptor(values, count) != 0) return described;
  described.values.assign(values, values + count);
  // The values are copied out first, since this array belongs to the caller.
  delete[] values;
  descriptor.GetCoefficients(described.coefficients);
  return described;
}

// On a thread of its own, which has kept no sums of an earlier run.
Described describeAfresh(const std::vector<unsigned int>& words, int side, unsigned short radialOrder,
                         unsigned short angularOrder, float exponent) {
  Described described;
  // Joining at once keeps the captured references valid while the thread runs and makes its result
  // visible before the return.
  std::thread([&] { described = describeFully(words, side, radialOrder, angularOrder, exponent); }).join();
  return described;
}

// Exact equality, stricter than comparing floats: 0 and -0 differ. The sizes must be compared
// first because memcmp reads the length of a from both. Two empty results count as the same, so
// callers have to rule those out themselves.
bool sameBits(const Described& a, const Described& b) {
  return a.values.size() == b.values.size() && a.coefficients.size() == b.coefficients.size() &&
         std::memcmp(a.values.data(), b.values.data(), a.values.size() * sizeof(float)) == 0 &&
         std::memcmp(a.coefficients.data(), b.coefficients.data(), a.coefficients.size() * sizeof(a.coefficients[0])) ==
             0;
}

TEST(ShapeDescriptor, ARunAfterAnotherOnTheSameShapeGivesTheValuesOfAFreshOne) {
  struct Orders {
    unsigned short radial;
    unsigned short angular;
    float exponent;
  };
  struct Case {
    const char* name;
    Orders first;
    Orders second;
  };
  // The second orders fit within the first ones, equal them, or exceed them in one direction. In
  // {6, 5} then {3, 12} there are fewer radial but more angular orders, so enough of one must not
  // be taken for enough of both.
  const Case kCases[] = {
      {"signature after search descriptor", {6, 12, -0.5f}, {3, 12, 0.0f}},
      {"fewer angular orders", {6, 12, -0.5f}, {4, 5, 0.25f}},
      {"the same orders again", {3, 12, 0.0f}, {3, 12, 0.0f}},
      {"more radial orders", {3, 12, 0.0f}, {6, 12, -0.5f}},
      {"more angular orders", {6, 5, 0.0f}, {3, 12, 0.0f}},
      {"largest orders, then usual", {64, 64, 0.0f}, {3, 12, 0.0f}},
  };
  const int side = 200;
  const std::vector<unsigned int> words = randomWords(side, side, 11);
  for (const Case& c : kCases) {
    // The result is dropped; the run matters for what it may leave behind on this thread for the
    // next one.
    describeFully(words, side, c.first.radial, c.first.angular, c.first.exponent);
    const Described second = describeFully(words, side, c.second.radial, c.second.angular, c.second.exponent);
    // Without this, two refusals would pass as the same bits.
    ASSERT_FALSE(second.values.empty()) << c.name;
    EXPECT_TRUE(sameBits(second, describeAfresh(words, side, c.second.radial, c.second.angular, c.second.exponent)))
        << c.name;
  }
  // One pixel more is another shape: nothing of the first run is used.
  std::vector<unsigned int> changed = words;
  // Flips the pixel at index 20007, row 100 and column 7, whichever colour it has.
  changed[side * side / 2 + 7] = changed[side * side / 2 + 7] == kBlackWord ? kWhiteWord : kBlackWord;
  // The orders 6 and 12 cover the 3 and 12 that follow and the size is the same, so only the
  // changed pixel can tell the two runs apart.
  describeFully(words, side, 6, 12, -0.5f);
  EXPECT_TRUE(sameBits(describeFully(changed, side, 3, 12, 0.0f), describeAfresh(changed, side, 3, 12, 0.0f)));
}

TEST(ShapeDescriptor, ReadsOnlyTheWordsOfItsImage) {
  // Exactly width x height words on the heap, shape pixels at both ends, so
  // that a read past the last word shows under the address sanitizer.
  constexpr int kWidth = 13;
  constexpr int kHeight = 7;
  std::vector<unsigned int> words(kWidth * kHeight, kWhiteWord);
  words.front() = kBlackWord;
  words.back() = kBlackWord;
  // Spare capacity behind the 91 words could hide a read past the end, so the vector is asked to
  // give it up.
  words.shrink_to_fit();
  EXPECT_EQ(plm_test::describe(words, kWidth, kHeight, 64, 64).size(), 4095u);
}

// The orders 4 and 9 are fixed here, and the test below relies on them: it expects 4 * 9 - 1 = 35
// coefficients and recovers m modulo 9. Change them together. A refusal gives an empty vector.
std::vector<std::complex<float>> coefficientsOf(const std::vector<unsigned int>& words, int width, int height) {
  VyxShapeDescriptorART2D descriptor;
  descriptor.SetImage(words.data(), static_cast<unsigned short>(width), static_cast<unsigned short>(height));
  descriptor.SetParameters(4, 9, -0.5f);
  std::vector<std::complex<float>> coefficients;
  if (descriptor.Run() != 0 || descriptor.GetCoefficients(coefficients) != 0) return {};
  return coefficients;
}

TEST(ShapeDescriptor, CoefficientsCarryTheValuesAndTurnWithTheSection) {
  constexpr int kWidth = 40;
  constexpr int kHeight = 30;
  const std::vector<unsigned int> words = plm_test::rasterisedWords(plm_test::lShape(), kWidth, 2.0);
  // The first 30 of 40 rows, which cut the upright of the L at 4.75 of its 12 units. What remains
  // still has no symmetry that could hide a wrong sign or angle.
  std::vector<unsigned int> cropped(words.begin(), words.begin() + kWidth * kHeight);  // not square
  std::vector<unsigned int> mirrored(cropped.size());
  std::vector<unsigned int> quarterTurned(cropped.size());  // kHeight wide, kWidth high
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      mirrored[(kHeight - 1 - y) * kWidth + x] = cropped[y * kWidth + x];
      // Pixel (x, y) moves to column 29 - y of row x, in rows 30 long. An offset (dx, dy) from the
      // centroid becomes (-dy, dx), which adds 90 degrees to its atan2 angle.
      quarterTurned[x * kHeight + (kHeight - 1 - y)] = cropped[y * kWidth + x];
    }
  const std::vector<std::complex<float>> upright = coefficientsOf(cropped, kWidth, kHeight);
  const std::vector<float> values = plm_test::describe(cropped, kWidth, kHeight, 4, 9, -0.5f);
  ASSERT_EQ(upright.size(), 35u);
  ASSERT_EQ(values.size(), upright.size());
  // Both sides use exponent -0.5, so this also shows that the coefficients carry the weight.
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_NEAR(std::abs(upright[i]), values[i], 1e-6) << i;

  // Mirroring top to bottom negates every angle; a quarter turn adds 90
  // degrees to each: coefficient (n, m) is conjugated, or turned by -m 90.
  struct Case {
    const char* name;
    std::vector<std::complex<float>> coefficients;
    bool conjugated;
    double turn;
  };
  const Case kCases[] = {
      {"mirrored", coefficientsOf(mirrored, kWidth, kHeight), true, 0.0},
      {"quarter turn", coefficientsOf(quarterTurned, kHeight, kWidth), false, plm_test::kPi / 2},
  };
  for (const Case& c : kCases) {
    ASSERT_EQ(c.coefficients.size(), upright.size()) << c.name;
    for (std::size_t i = 0; i < upright.size(); ++i) {
      // (0,0) is missing from the list, so entry i is the pair with n * 9 + m = i + 1: entry 0 has
      // m = 1, entry 8 is (1,0).
      const int m = static_cast<int>((i + 1) % 9);
      // Widened to double because std::polar(1.0, ...) yields complex<double>, and the complex
      // product takes only operands of one type.
      const std::complex<double> original(upright[i].real(), upright[i].imag());
      // For a quarter turn at m = 1 the factor is -i, so a + bi becomes b - ai; at m = 4 it is 1
      // and the coefficient stays as it was.
      const std::complex<double> expected =
          (c.conjugated ? std::conj(original) : original) * std::polar(1.0, -m * c.turn);
      EXPECT_NEAR(c.coefficients[i].real(), expected.real(), 1e-5) << c.name << ", coefficient " << i;
      EXPECT_NEAR(c.coefficients[i].imag(), expected.imag(), 1e-5) << c.name << ", coefficient " << i;
    }
  }
  // Starts with one element, so that being empty afterwards shows the refusal cleared it.
  std::vector<std::complex<float>> none = {1.0f};
  EXPECT_NE(VyxShapeDescriptorART2D().GetCoefficients(none), 0);
  EXPECT_TRUE(none.empty());
}

// Relative L1 distance of two signatures.
double relativeDistance(const std::vector<float>& a, const std::vector<float>& b) {
  // Scaled by the norm of a alone, so swapping the arguments changes the result: a is the
  // reference. It needs a nonzero norm and signatures of equal length, as l1Distance stops at the
  // shorter one.
  return plm_test::l1Distance(a, b) / plm_test::l1Norm(a);
}

struct NamedShape {
  const char* name;
  plm_test::Shape shape;
};

// A shape added here enters the rotation, scale and distance tests alike, so all three limits
// below must hold for it.
std::vector<NamedShape> testShapes() {
  return {{"disc", plm_test::discShape()},
          {"square", plm_test::squareShape()},
          {"ring", plm_test::ringShape()},
          {"L", plm_test::lShape()},
          {"gear", plm_test::gearShape()}};
}

// Relative distances: a turned section stays within kTurnedDistance of the
// upright one; a figure drawn at half the size or more within kScaledDistance
// of the full-size one (the raster's steps weigh more in a small figure);
// distinct shapes lie beyond kDistinctShapeDistance. Measured: at most
// 0.0115 turned, 0.0274 scaled, at least 0.267 apart (ring and gear).
constexpr double kTurnedDistance = 0.015;
constexpr double kScaledDistance = 0.035;
// About seven times kScaledDistance, so the limits leave a wide gap between the same shape redrawn
// and another shape.
constexpr double kDistinctShapeDistance = 0.25;

TEST(ShapeDescriptor, RotatingASectionBarelyChangesItsSignature) {
  // Radians. 0.785398 is an eighth of a turn, which puts the square as far as possible from any
  // position it shares with its upright self.
  const double kAngles[] = {0.1, 0.5, 0.785398, 1.0, 2.0, 3.0, 4.4};
  for (const NamedShape& s : testShapes()) {
    const std::vector<float> upright = plm_test::describe(plm_test::sectionWords(s.shape), 200, 200);
    ASSERT_EQ(upright.size(), 35u) << s.name;
    for (double angle : kAngles) {
      // The polygon is turned and then framed and drawn anew, so the raster's steps fall
      // differently; no pixels are rotated.
      const std::vector<float> turned =
          plm_test::describe(plm_test::sectionWords(plm_test::transformed(s.shape, angle, 1.0)), 200, 200);
      EXPECT_LT(relativeDistance(upright, turned), kTurnedDistance) << s.name << " turned by " << angle;
    }
  }
}

TEST(ShapeDescriptor, DrawingAShapeAtAnotherScaleBarelyChangesItsSignature) {
  // Polygon units: the shapes are 10 to 20 across, so 8 pixels a unit draws
  // them as large as a section frames them, 4 at half that size.
  const double kScales[] = {4.0, 5.0, 6.0};
  for (const NamedShape& s : testShapes()) {
    // rasterisedWords does not frame, so the L stays off centre and its position is put to the
    // test too. It reaches 12 units from the centre, 96 of the 100 pixels available at this scale;
    // a larger one than about 8.3 would cut it off.
    const std::vector<float> large = plm_test::describe(plm_test::rasterisedWords(s.shape, 200, 8.0), 200, 200);
    ASSERT_EQ(large.size(), 35u) << s.name;
    for (double scale : kScales) {
      const std::vector<float> smaller = plm_test::describe(plm_test::rasterisedWords(s.shape, 200, scale), 200, 200);
      EXPECT_LT(relativeDistance(large, smaller), kScaledDistance) << s.name << " at " << scale << " px/unit";
    }
  }
}

TEST(ShapeDescriptor, DifferentShapesLieFarApart) {
  const std::vector<NamedShape> shapes = testShapes();
  std::vector<std::vector<float>> signatures;
  for (const NamedShape& s : shapes)
    signatures.push_back(plm_test::describe(plm_test::sectionWords(s.shape), 200, 200));
  // Starting j at i + 1 takes each pair once, 10 for the five shapes, with the earlier shape as
  // the reference for the norm.
  for (std::size_t i = 0; i < shapes.size(); ++i)
    for (std::size_t j = i + 1; j < shapes.size(); ++j)
      EXPECT_GT(relativeDistance(signatures[i], signatures[j]), kDistinctShapeDistance)
          << shapes[i].name << " and " << shapes[j].name;
}

}  // namespace
