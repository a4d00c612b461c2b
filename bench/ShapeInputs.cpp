/*
 * Draws star outlines through the profile's raster path and turns them into words and search
 * descriptors for benchmarks. The words feed the descriptors, and both sets are built on first use
 * and then shared for the rest of the run. Varied descriptors are scaled copies, so the shared set
 * stays unchanged.
 */
#include "ShapeInputs.h"

#include <cmath>

#include "VyxPolyPolygon2D.h"

namespace plm_bench {

namespace {

constexpr double kFullTurn = 6.283185307179586;
constexpr int kSectionSide = 200;

}  // namespace

void drawStarSection(PLMImageProfile& profile, int points, double inner, double phase) {
  VyxPolyPolygon2D polygon;
  VyxPolyLoop2D* loop = polygon.AddLoop(polygon.AddFace());
  // Even k gives a tip at radius 1, odd k a notch at inner: 3 points make 6 vertices, 60 degrees
  // apart.
  for (int k = 0; k < 2 * points; ++k) {
    const double angle = phase + kFullTurn * k / (2 * points);
    const double radius = k % 2 == 0 ? 1.0 : inner;
    polygon.AddVertex(loop, VyxMathPoint2D(radius * std::cos(angle), radius * std::sin(angle)));
  }
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
}

const std::vector<std::vector<unsigned int>>& starSectionWords() {
  static const std::vector<std::vector<unsigned int>> stars = [] {
    std::vector<std::vector<unsigned int>> made;
    for (int points = 3; points <= 10; ++points) {
      PLMImageProfile profile;
      // The notch radius grows from 0.55 at 3 points to 0.9 at 10, staying below the tips' 1.0.
      drawStarSection(profile, points, 0.4 + 0.05 * points, 0.1 * points);
      // Copied because the profile dies at the end of each turn; its raster must hold at least 200
      // x 200 words.
      made.emplace_back(profile._Pixels, profile._Pixels + kSectionSide * kSectionSide);
    }
    return made;
  }();
  return stars;
}

// Keeps the order of starSectionWords, so index i is the star with i + 3 points.
const std::vector<plm_shapesearch::SearchDescriptor>& starDescriptors() {
  static const std::vector<plm_shapesearch::SearchDescriptor> stars = [] {
    std::vector<plm_shapesearch::SearchDescriptor> made;
    for (const std::vector<unsigned int>& words : starSectionWords()) {
      plm_shapesearch::SearchDescriptor descriptor;
      plm_shapesearch::describeWords(words.data(), kSectionSide, kSectionSide, descriptor);
      made.push_back(descriptor);
    }
    return made;
  }();
  return stars;
}

plm_shapesearch::SearchDescriptor variedDescriptor(const plm_shapesearch::SearchDescriptor& base,
                                                   std::mt19937& random) {
  std::uniform_real_distribution<float> factor(0.7f, 1.3f);
  plm_shapesearch::SearchDescriptor varied = base;
  for (std::size_t i = 0; i < plm_shapesearch::kSearchValueCount; ++i) {
    // One positive factor scales both values, so their signs and ratio survive.
    const float f = factor(random);
    varied.magnitudes[i] *= f;
    varied.coefficients[i] *= f;
  }
  return varied;
}

}  // namespace plm_bench
