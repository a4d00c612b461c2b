// The outline descriptor: what it takes of a picture, its invariance to
// turns and mirrors, its distance, and its storage form.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstring>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "Kimia99Sections.h"
#include "OutlineBlob.h"
#include "OutlineDescriptor.h"
#include "SignatureFixtures.h"
#include "TestSupport.h"

namespace {

using plm_shapesearch::OutlineDescriptor;
using plm_test::kSectionSide;

// The raster is square, `side` by `side` words. A picture that gives no outline is reported with
// EXPECT rather than ASSERT, because ASSERT needs a function returning void, so the caller still
// gets an outline back and carries on.
OutlineDescriptor outlineOf(const std::vector<unsigned int>& words, int side = kSectionSide) {
  OutlineDescriptor outline;
  EXPECT_TRUE(plm_shapesearch::describeOutlineWords(words.data(), static_cast<unsigned short>(side),
                                                    static_cast<unsigned short>(side), outline));
  return outline;
}

// The picture turned a quarter clockwise, or mirrored left to right: exact
// on the raster, so the outline must come out the same up to its shift
// and direction.
std::vector<unsigned int> quarterTurned(const std::vector<unsigned int>& words) {
  // The pixel in column x of row y goes to row x, column kSectionSide - 1 - y, so the top left
  // corner ends at the top right. It is written to a second raster, since in place it would
  // overwrite pixels still to be read.
  std::vector<unsigned int> turned(words.size());
  for (int y = 0; y < kSectionSide; ++y)
    for (int x = 0; x < kSectionSide; ++x)
      turned[x * kSectionSide + (kSectionSide - 1 - y)] = words[y * kSectionSide + x];
  return turned;
}

std::vector<unsigned int> mirrored(const std::vector<unsigned int>& words) {
  std::vector<unsigned int> flipped(words.size());
  for (int y = 0; y < kSectionSide; ++y)
    for (int x = 0; x < kSectionSide; ++x)
      flipped[y * kSectionSide + (kSectionSide - 1 - x)] = words[y * kSectionSide + x];
  return flipped;
}

// The transform and distance one butterfly at a time, as first written: what
// the vector code must reproduce bit for bit.
namespace reference {

using plm_shapesearch::kOutlineChannels;
using plm_shapesearch::kOutlinePoints;
using plm_shapesearch::OutlineSpectrum;
using Spectrum = std::array<std::complex<float>, kOutlinePoints>;

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned kPointBits = 7;
// The bit reversal in transform() turns round exactly kPointBits bits, so 2^7 = 128 must be the
// number of points; any other size would scramble the order or index past the end.
static_assert((std::size_t{1} << kPointBits) == kOutlinePoints, "seven bits a point");

// Written out because the library's complex product may add handling for NaN and infinity, and
// because the order of operations decides the last bits compared here.
std::complex<float> times(std::complex<float> a, std::complex<float> b) {
  return {a.real() * b.real() - a.imag() * b.imag(), a.real() * b.imag() + a.imag() * b.real()};
}

// An in-place radix-2 forward transform, unscaled: the points are put in bit-reversed order, then
// joined in blocks of 2, 4, 8 and so on up to 128.
void transform(Spectrum& values) {
  // Holds exp(-2*pi*i*k/128) for the first half turn, k from 0 to 63. The angles are worked out in
  // double and rounded to float once, and the table is built on the first call only.
  static const std::vector<std::complex<float>> table = [] {
    std::vector<std::complex<float>> forward(kOutlinePoints / 2);
    for (std::size_t k = 0; k < forward.size(); ++k) {
      const double angle = -2.0 * kPi * static_cast<double>(k) / kOutlinePoints;
      forward[k] = std::complex<float>(static_cast<float>(std::cos(angle)), static_cast<float>(std::sin(angle)));
    }
    return forward;
  }();
  for (std::size_t i = 0; i < kOutlinePoints; ++i) {
    std::size_t j = 0;
    // Mirrors the seven bits of i: 6 is 0000110 and becomes 0110000, which is 48.
    for (unsigned b = 0; b < kPointBits; ++b) j |= ((i >> b) & 1u) << (kPointBits - 1 - b);
    // Swapping only when j > i moves each pair once; without the test the second visit would undo
    // the first.
    if (j > i) std::swap(values[i], values[j]);
  }
  for (std::size_t half = 1; half < kOutlinePoints; half *= 2) {
    // The one table serves every stage by skipping: blocks of 2 use a stride of 64, and the last
    // stage, with half = 64, a stride of 1.
    const std::size_t stride = kOutlinePoints / (2 * half);
    for (std::size_t block = 0; block < kOutlinePoints; block += 2 * half)
      for (std::size_t k = 0; k < half; ++k) {
        const std::complex<float> t = times(table[k * stride], values[block + k + half]);
        // The lower half is written first because it needs the old upper value, which the next
        // line changes.
        values[block + k + half] = values[block + k] - t;
        values[block + k] += t;
      }
  }
}

// The largest real part of the inverse transform of `cross`, over all 128 shifts. Conjugating
// first and running the forward transform gives the conjugate of the inverse, whose real part is
// the same; the division by kOutlinePoints supplies the missing scale. `cross` is overwritten.
double largestCorrelation(Spectrum& cross) {
  for (std::complex<float>& v : cross) v = std::conj(v);
  transform(cross);
  double best = -HUGE_VAL;
  for (const std::complex<float>& v : cross) best = std::max(best, static_cast<double>(v.real()));
  return best / kOutlinePoints;
}

// Packs two real channels into each complex sequence, so one transform serves both. An outline
// with the wrong number of values returns early, before `valid` is set.
OutlineSpectrum outlineSpectrum(const OutlineDescriptor& outline) {
  OutlineSpectrum spectrum;
  if (outline.values.size() != plm_shapesearch::kOutlineValueCount) return spectrum;
  for (std::size_t p = 0; p < OutlineSpectrum::kPairs; ++p) {
    Spectrum& pair = spectrum.pairs[p];
    const std::size_t re = 2 * p;
    const std::size_t im = 2 * p + 1;
    for (std::size_t i = 0; i < kOutlinePoints; ++i) {
      const float x = outline.values[re * kOutlinePoints + i];
      // With an odd number of channels the last pair has no second one, and its imaginary part is
      // zero.
      const float y = im < kOutlineChannels ? outline.values[im * kOutlinePoints + i] : 0.0f;
      pair[i] = std::complex<float>(x, y);
      // Summed in double, point by point within each pair; another order of adding could change
      // the last bits, which sameBits() would report.
      spectrum.energy += static_cast<double>(x) * x + static_cast<double>(y) * y;
    }
    transform(pair);
  }
  spectrum.valid = true;
  return spectrum;
}

// The root mean square difference per point at the best shift, in either direction. The squared
// difference is a.energy + b.energy - 2 * correlation, so the largest correlation gives the
// smallest distance. Returns -1 if either spectrum is not valid.
double outlineDistance(const OutlineSpectrum& a, const OutlineSpectrum& b) {
  if (!a.valid || !b.valid) return -1.0;
  Spectrum same{};
  Spectrum reversed{};
  for (std::size_t p = 0; p < OutlineSpectrum::kPairs; ++p)
    for (std::size_t m = 0; m < kOutlinePoints; ++m) {
      const std::complex<float> conjA = std::conj(a.pairs[p][m]);
      // Products are summed over the pairs before going back, so all channels share one shift and
      // each direction needs one inverse transform.
      same[m] += times(conjA, b.pairs[p][m]);
      // Reading a sequence backwards reverses its spectrum too: m = 1 takes 127, and the remainder
      // keeps m = 0 at 0 instead of 128.
      reversed[m] += times(conjA, b.pairs[p][(kOutlinePoints - m) % kOutlinePoints]);
    }
  const double best = std::max(largestCorrelation(same), largestCorrelation(reversed));
  // Rounding can leave the difference slightly below zero for equal outlines; the clamp keeps the
  // square root from giving NaN.
  return std::sqrt(std::fmax(0.0, a.energy + b.energy - 2.0 * best) / kOutlinePoints);
}

}  // namespace reference

// Compares bytes, so 0.0 and -0.0 differ and NaNs of the same bits agree, the reverse of ==. The
// members are compared one at a time to keep any padding between them out of it.
bool sameBits(const plm_shapesearch::OutlineSpectrum& a, const plm_shapesearch::OutlineSpectrum& b) {
  return a.valid == b.valid && std::memcmp(&a.energy, &b.energy, sizeof a.energy) == 0 &&
         std::memcmp(a.pairs.data(), b.pairs.data(), sizeof a.pairs) == 0;
}

bool sameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Outlines the pictures never make but the arithmetic must carry the same:
// random values, each turned and mirrored (the distance's own cases), all
// zeros and signed zeros, values far apart in size, and no outline.
std::vector<OutlineDescriptor> generatedOutlines() {
  constexpr std::size_t kPoints = plm_shapesearch::kOutlinePoints;
  // The fixed seed gives the same engine sequence on each run, so a reported outline number can be
  // found again.
  std::mt19937 random(30);
  std::normal_distribution<float> normal(0.0f, 1.0f);
  std::vector<OutlineDescriptor> outlines;
  for (int n = 0; n < 12; ++n) {
    OutlineDescriptor o;
    // The first channel varies around 1 and the others around 0 with a smaller spread.
    for (std::size_t i = 0; i < plm_shapesearch::kOutlineValueCount; ++i)
      o.values.push_back(i < kPoints ? 1.0f + 0.3f * normal(random) : 0.05f * normal(random));
    OutlineDescriptor turned = o;
    OutlineDescriptor mirrored = o;
    for (std::size_t c = 0; c < plm_shapesearch::kOutlineChannels; ++c)
      for (std::size_t i = 0; i < kPoints; ++i) {
        // The shift is 5n + 1 points, from 1 for n = 0 to 56 for n = 11, so it is never a whole
        // turn that would leave the outline as it was.
        turned.values[c * kPoints + i] = o.values[c * kPoints + (i + 5 * n + 1) % kPoints];
        // Point 0 stays in place and point 1 changes with the last, matching the reversed case of
        // outlineDistance().
        mirrored.values[c * kPoints + i] = o.values[c * kPoints + (kPoints - i) % kPoints];
      }
    outlines.insert(outlines.end(), {o, turned, mirrored});
  }
  OutlineDescriptor zeros;
  zeros.values.assign(plm_shapesearch::kOutlineValueCount, 0.0f);
  OutlineDescriptor signedZeros = zeros;
  for (std::size_t i = 0; i < signedZeros.values.size(); i += 3) signedZeros.values[i] = -0.0f;
  OutlineDescriptor wide = outlines.front();
  // Every seventh value is scaled up and the rest down, so large and tiny terms meet in the same
  // sums and any change in the order of adding shows.
  for (std::size_t i = 0; i < wide.values.size(); ++i) wide.values[i] *= i % 7 == 0 ? 1e6f : 1e-6f;
  outlines.insert(outlines.end(), {zeros, signedZeros, wide, OutlineDescriptor()});
  return outlines;
}

TEST(OutlineDescriptor, SpectraAndDistancesAreTheOneAtATimeTransformsBitForBit) {
  std::vector<OutlineDescriptor> outlines = generatedOutlines();
  outlines.push_back(outlineOf(plm_test::sectionWords(plm_test::gearShape())));
  // Without the shared data the test still runs, on the generated outlines and the gear.
  const std::string dataDir = plm_test::SharedDataDir();
  if (!dataDir.empty()) {
    std::vector<plm_test::Silhouette> silhouettes;
    ASSERT_EQ(plm_test::loadKimia99(dataDir + "/shapes/kimia99", silhouettes), "");
    for (const plm_test::Silhouette& s : silhouettes) outlines.push_back(outlineOf(s.words));
  }
  std::vector<plm_shapesearch::OutlineSpectrum> spectra;
  std::vector<plm_shapesearch::OutlineSpectrum> expected;
  for (const OutlineDescriptor& o : outlines) {
    spectra.push_back(plm_shapesearch::outlineSpectrum(o));
    expected.push_back(reference::outlineSpectrum(o));
    // Spectra are checked before distances, so a fault in the transform stops the test here and is
    // not reported again for each pair.
    ASSERT_TRUE(sameBits(spectra.back(), expected.back())) << "outline " << spectra.size() - 1;
  }
  std::vector<const plm_shapesearch::OutlineSpectrum*> candidates;
  // Pointers are taken only once `spectra` is complete; a later push_back could move its elements
  // and leave them dangling.
  for (const plm_shapesearch::OutlineSpectrum& s : spectra) candidates.push_back(&s);
  std::vector<double> batch(spectra.size());
  std::size_t differing = 0;
  for (std::size_t i = 0; i < spectra.size(); ++i) {
    // Fills one row of distances, from outline i to all outlines, and overwrites the row before
    // it.
    plm_shapesearch::outlineDistances(spectra[i], candidates.data(), candidates.size(), batch.data());
    for (std::size_t j = 0; j < spectra.size(); ++j) {
      const double oracle = reference::outlineDistance(expected[i], expected[j]);
      const double single = plm_shapesearch::outlineDistance(spectra[i], spectra[j]);
      if (!sameBits(single, oracle) || !sameBits(batch[j], oracle)) {
        // Only the first five differences are printed, but all are counted for the check below.
        if (++differing <= 5)
          ADD_FAILURE() << i << " to " << j << ": " << single << " / " << batch[j] << ", not " << oracle;
      }
    }
  }
  EXPECT_EQ(differing, 0u);
  // After the loop `batch` holds the row of the last outline, which is what the overload taking a
  // vector must return.
  EXPECT_EQ(plm_shapesearch::outlineDistances(spectra.back(), spectra), batch);
}

TEST(OutlineDescriptor, TurnsAndMirrorsLeaveItsDistanceAtNothing) {
  const std::vector<unsigned int> l = plm_test::sectionWords(plm_test::lShape());
  const OutlineDescriptor outline = outlineOf(l);
  ASSERT_EQ(outline.values.size(), plm_shapesearch::kOutlineValueCount);
  // Not quite 0: the even spacing starts at another pixel of the contour.
  EXPECT_LT(plm_shapesearch::outlineDistance(outline, outlineOf(quarterTurned(l))), 0.05);
  EXPECT_LT(plm_shapesearch::outlineDistance(outline, outlineOf(mirrored(l))), 0.05);
  // Turned by an angle the raster does not keep, and drawn larger: near, and
  // far nearer than another shape.
  const OutlineDescriptor turned =
      outlineOf(plm_test::sectionWords(plm_test::transformed(plm_test::lShape(), 0.7, 3.0)));
  const OutlineDescriptor square = outlineOf(plm_test::sectionWords(plm_test::squareShape()));
  const OutlineDescriptor gear = outlineOf(plm_test::sectionWords(plm_test::gearShape()));
  const double near = plm_shapesearch::outlineDistance(outline, turned);
  EXPECT_LT(3.0 * near, plm_shapesearch::outlineDistance(outline, square));
  EXPECT_LT(3.0 * near, plm_shapesearch::outlineDistance(outline, gear));
  // Symmetric, and nothing from itself.
  EXPECT_NEAR(plm_shapesearch::outlineDistance(square, gear), plm_shapesearch::outlineDistance(gear, square), 1e-6);
  // Looser than the symmetry check because of the square root: a rounding residue of 1e-6 in the
  // mean square already makes a distance of 1e-3.
  EXPECT_NEAR(plm_shapesearch::outlineDistance(gear, gear), 0.0, 1e-3);
}

TEST(OutlineDescriptor, TheLargestPartsOuterContourOnly) {
  // A gear's axle hole and a speck beside it change nothing: only the
  // largest part's outer boundary is traced.
  std::vector<unsigned int> gear = plm_test::sectionWords(plm_test::gearShape());
  const OutlineDescriptor alone = outlineOf(gear);
  gear[3 * kSectionSide + 3] = plm_test::kBlackWord;
  gear[3 * kSectionSide + 4] = plm_test::kBlackWord;
  // Compared exactly, not within a tolerance: the same contour must be traced from the same
  // starting pixel.
  EXPECT_EQ(outlineOf(gear).values, alone.values);
  // Keeps only the first ring of the gear's first part, so the hole is filled.
  std::vector<unsigned int> filled = plm_test::sectionWords(plm_test::Shape{{plm_test::gearShape()[0][0]}});
  EXPECT_EQ(outlineOf(filled).values, alone.values);
}

TEST(OutlineDescriptor, PicturesWithoutAnOutlineHaveNone) {
  std::vector<unsigned int> blank(kSectionSide * kSectionSide, plm_test::kWhiteWord);
  OutlineDescriptor outline;
  // Filled beforehand so that the check for empty values shows the failed call cleared them.
  outline.values.assign(3, 1.0f);
  EXPECT_FALSE(plm_shapesearch::describeOutlineWords(blank.data(), kSectionSide, kSectionSide, outline));
  EXPECT_TRUE(outline.values.empty());
  blank[100 * kSectionSide + 100] = plm_test::kBlackWord;  // one pixel: no contour of three
  EXPECT_FALSE(plm_shapesearch::describeOutlineWords(blank.data(), kSectionSide, kSectionSide, outline));
  EXPECT_FALSE(plm_shapesearch::describeOutlineWords(nullptr, 0, 0, outline));
  // Without an outline there is no distance either.
  EXPECT_LT(
      plm_shapesearch::outlineDistance(OutlineDescriptor(), outlineOf(plm_test::sectionWords(plm_test::lShape()))),
      0.0);
}

TEST(OutlineDescriptor, LargePicturesAreTracedOnACoarserRaster) {
  // The same square at 1000 pixels a side: sampled down to 512 or fewer, the
  // same outline as at 200 within the raster's steps.
  constexpr int kLarge = 1000;
  std::vector<unsigned int> large(kLarge * kLarge, plm_test::kWhiteWord);
  for (int y = 300; y < 700; ++y)
    for (int x = 200; x < 800; ++x) large[y * kLarge + x] = plm_test::kBlackWord;
  std::vector<unsigned int> small(kSectionSide * kSectionSide, plm_test::kWhiteWord);
  // Each bound is a fifth of the large one, 300 to 700 becoming 60 to 140 and 200 to 800 becoming
  // 40 to 160, so the two shapes have the same proportions.
  for (int y = 60; y < 140; ++y)
    for (int x = 40; x < 160; ++x) small[y * kSectionSide + x] = plm_test::kBlackWord;
  EXPECT_LT(plm_shapesearch::outlineDistance(outlineOf(large, kLarge), outlineOf(small)), 0.05);
}

TEST(OutlineBlob, HalfPrecisionRoundTripsAndBadBlobsAreRefused) {
  struct Case {
    float value;
    float expected;
  };
  // The edges of the half format: 65504 is the largest finite value, so 1e5 becomes infinity;
  // 5.9604645e-8 is 2^-24, the smallest above zero, so 1e-9 rounds to 0; 0.00006103515625 is
  // 2^-14, the smallest normal value. 0.1 has no exact half and becomes 1638/16384.
  const Case kCases[] = {{0.0f, 0.0f},
                         {1.0f, 1.0f},
                         {-2.5f, -2.5f},
                         {65504.0f, 65504.0f},
                         {1e5f, INFINITY},
                         {0.1f, 0.0999755859375f},
                         {5.9604645e-8f, 5.9604645e-8f},
                         {1e-9f, 0.0f},
                         {0.00006103515625f, 0.00006103515625f}};
  for (const Case& c : kCases)
    EXPECT_EQ(plm_shapesearch::floatOfHalf(plm_shapesearch::halfOf(c.value)), c.expected) << c.value;
  // NaN equals nothing, itself included, so it cannot be a row of the table.
  EXPECT_TRUE(std::isnan(plm_shapesearch::floatOfHalf(plm_shapesearch::halfOf(NAN))));

  const OutlineDescriptor outline = outlineOf(plm_test::sectionWords(plm_test::gearShape()));
  const std::string blob = plm_shapesearch::outlineBlob(outline);
  ASSERT_EQ(blob.size(), plm_shapesearch::kOutlineBlobBytes);
  OutlineDescriptor read;
  ASSERT_TRUE(plm_shapesearch::outlineFromBlob(blob.data(), blob.size(), read));
  // Rounding to a half is off by at most 2^-11 of a normal value, about 0.0005, inside the
  // relative term; the 1e-7 covers values near zero, where halves lie 2^-24 apart.
  for (std::size_t i = 0; i < outline.values.size(); ++i)
    EXPECT_NEAR(read.values[i], outline.values[i], 1e-3 * std::fabs(outline.values[i]) + 1e-7) << i;
  EXPECT_LT(plm_shapesearch::outlineDistance(read, outline), 1e-3);

  std::string infinite = blob;
  // With the low byte first the first value is now 0x7C00, infinity as a half. The length is still
  // right, so only a check of the values can refuse this blob.
  infinite[0] = '\x00';
  infinite[1] = '\x7C';
  for (const std::string& bad : {blob.substr(1), blob + "x", infinite, std::string()}) {
    // Refilled for each blob, so a refusal that left old values behind would be caught.
    read.values.assign(2, 0.0f);
    EXPECT_FALSE(plm_shapesearch::outlineFromBlob(bad.data(), bad.size(), read)) << bad.size();
    EXPECT_TRUE(read.values.empty());
  }
}

}  // namespace
