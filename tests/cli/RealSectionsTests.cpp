// Section pictures of real polygons against their geometry: every feature of
// a public GeoJSON map, read by the command's reader, framed, drawn and
// filled by the library, and compared with the polygon filled geometrically
// on the same framing (material = outer rings minus holes, sampled at pixel
// centres) by intersection over union: over all pixels, and over the pixels
// more than a pixel from every outline, where the outline's own width (it
// counts as material) does not weigh in.
//
// The maps are not part of the project. PLM_REAL_SECTIONS names GeoJSON
// FeatureCollections, separated by ':'; without it the test skips.
// scripts/fetch-real-sections.sh unpacks a world map of 220 countries and one
// of 249 countries' maritime borders from the npm registry and prints the
// variable to set.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PLMImageProfile.h"
#include "PolygonReader.h"
#include "SectionGeometry.h"

namespace {

constexpr unsigned int kBlack = 0xFF000000u;
// Outlines are a pixel wide and count as material, so a small or thin
// section loses some agreement at its border; below this it has lost more.
constexpr double kLeastAgreement = 0.85;

plm_test::GeoSection geometryOf(const std::vector<plm_toolkit::SectionFace>& faces) {
  plm_test::GeoSection section;
  for (const plm_toolkit::SectionFace& face : faces) {
    plm_test::GeoFace rings;
    for (const plm_toolkit::SectionRing& ring : face.rings) {
      plm_test::GeoRing points;
      for (const plm_toolkit::SectionPoint& p : ring) points.push_back({p.x, p.y});
      rings.push_back(points);
    }
    section.push_back(rings);
  }
  return section;
}

struct Agreement {
  std::string name;
  double iou;
  double iouClearOfOutlines;
  bool holes;
};

// Pixels on or beside (8-neighbours) what drawing the outlines paints.
std::vector<bool> nearOutlines(const unsigned int* drawn) {
  std::vector<bool> near(40000);
  for (int row = 0; row < 200; ++row)
    for (int column = 0; column < 200; ++column) {
      const unsigned int word = drawn[column + row * 200];
      if (word != 0xFF0000FFu && word != 0xFF00FF00u) continue;
      for (int r = std::max(row - 1, 0); r <= std::min(row + 1, 199); ++r)
        for (int c = std::max(column - 1, 0); c <= std::min(column + 1, 199); ++c) near[c + r * 200] = true;
    }
  return near;
}

std::vector<bool> without(std::vector<bool> pixels, const std::vector<bool>& left) {
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = pixels[i] && !left[i];
  return pixels;
}

Agreement agreementOf(const nlohmann::json& feature, size_t index) {
  Agreement agreement{"feature " + std::to_string(index), 0.0, 0.0, false};
  if (feature.contains("properties") && feature["properties"].is_object())
    for (const auto& item : feature["properties"].items())
      if (item.value().is_string()) {
        agreement.name = item.value().get<std::string>();
        break;
      }
  const plm_toolkit::SectionReadResult read = plm_toolkit::readSection(feature.dump());
  EXPECT_TRUE(read.ok) << agreement.name << ": " << read.failure.message;
  if (!read.ok) return agreement;
  for (const plm_toolkit::SectionFace& face : read.faces) agreement.holes = agreement.holes || face.rings.size() > 1;

  VyxPolyPolygon2D polygon;
  plm_toolkit::buildPolygon(read.faces, polygon);
  PLMImageProfile profile;
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  const std::vector<bool> near = nearOutlines(profile._Pixels);
  profile.fillSection();
  std::vector<bool> black(40000);
  for (int i = 0; i < 40000; ++i) black[i] = profile._Pixels[i] == kBlack;
  const plm_test::SectionFrame frame(profile._XMin, profile._YMin, profile._XMax, profile._YMax);
  const std::vector<bool> material = plm_test::geometricMaterial(geometryOf(read.faces), frame);
  agreement.iou = plm_test::intersectionOverUnion(black, material);
  agreement.iouClearOfOutlines = plm_test::intersectionOverUnion(without(black, near), without(material, near));
  return agreement;
}

void checkMap(const std::string& path) {
  SCOPED_TRACE(path);
  std::ifstream file(path, std::ios::binary);
  ASSERT_TRUE(file) << "no map at " << path;
  std::stringstream text;
  text << file.rdbuf();
  const nlohmann::json map = nlohmann::json::parse(text.str());
  ASSERT_TRUE(map.contains("features")) << path << " is no FeatureCollection";

  std::vector<Agreement> agreements;
  for (size_t i = 0; i < map["features"].size(); ++i) agreements.push_back(agreementOf(map["features"][i], i));
  ASSERT_FALSE(agreements.empty());
  int withHoles = 0;
  for (const Agreement& a : agreements) withHoles += a.holes;
  std::printf("%s: %zu sections, %d with holes\n", path.c_str(), agreements.size(), withHoles);

  // The least agreement and the median, and the sections below the bound.
  auto summarise = [&](const char* what, double Agreement::*figure) {
    std::sort(agreements.begin(), agreements.end(),
              [&](const Agreement& a, const Agreement& b) { return a.*figure < b.*figure; });
    int below = 0;
    for (const Agreement& a : agreements) below += a.*figure < kLeastAgreement;
    std::printf("%s: min %.3f (%s), median %.3f, %d below %.2f\n", what, agreements.front().*figure,
                agreements.front().name.c_str(), agreements[agreements.size() / 2].*figure, below, kLeastAgreement);
    for (const Agreement& a : agreements)
      if (a.*figure < kLeastAgreement)
        std::printf("  %-8s %.3f%s\n", a.name.c_str(), a.*figure, a.holes ? " (holes)" : "");
    return below;
  };
  summarise("intersection over union, all pixels", &Agreement::iou);
  // Sections spread over the globe (islands a pixel or two across, as far
  // as a map's width apart) are all outline at 200 x 200: the first figure
  // cannot reach the bound for them, whatever the fill does. Clear of the
  // outlines every section must agree.
  EXPECT_EQ(summarise("intersection over union, clear of the outlines", &Agreement::iouClearOfOutlines), 0);
}

TEST(RealSections, PicturesAgreeWithTheirGeometry) {
  const char* paths = std::getenv("PLM_REAL_SECTIONS");
  if (!paths || !*paths) GTEST_SKIP() << "PLM_REAL_SECTIONS names no GeoJSON map (scripts/fetch-real-sections.sh)";
  std::vector<std::string> present;
  std::stringstream list(paths);
  for (std::string path; std::getline(list, path, ':');)
    if (!path.empty() && std::ifstream(path)) present.push_back(path);
  if (present.empty()) GTEST_SKIP() << "no map at " << paths;
  for (const std::string& path : present) checkMap(path);
}

}  // namespace
