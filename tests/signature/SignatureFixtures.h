// Shapes, section images and image files for the signature tests.
#ifndef PLM_TEST_SIGNATURE_FIXTURES_H
#define PLM_TEST_SIGNATURE_FIXTURES_H

#include <cmath>
#include <cstddef>
#include <string>
#include <vector>

#include "PLMImageProfile.h"
#include "VyxPixelImage.h"
#include "VyxPolyPolygon2D.h"
#include "VyxShapeDescriptorART2D.h"
#include "VyxUnicodeString.h"

namespace plm_test {

constexpr double kPi = 3.14159265358979323846;
constexpr unsigned int kBlackWord = 0x00000000u;
constexpr unsigned int kWhiteWord = 0x00FFFFFFu;
constexpr int kSectionSide = 200;

using Loop = std::vector<VyxMathPoint2D>;
// A face: its outer loop first, then its holes.
using Face = std::vector<Loop>;
using Shape = std::vector<Face>;

inline Loop regularLoop(int count, double radius, double phase = 0.0) {
  Loop loop;
  for (int i = 0; i < count; ++i) {
    const double angle = phase + 2.0 * kPi * i / count;
    loop.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
  }
  return loop;
}

inline Shape discShape() { return {{regularLoop(96, 10.0)}}; }
inline Shape squareShape() { return {{Loop{{-5, -5}, {5, -5}, {5, 5}, {-5, 5}}}}; }
inline Shape ringShape() { return {{regularLoop(96, 10.0), regularLoop(96, 6.0)}}; }
inline Shape lShape() { return {{Loop{{0, 0}, {10, 0}, {10, 3}, {3, 3}, {3, 12}, {0, 12}}}}; }

// Twelve teeth on a disc, with an axle hole.
inline Shape gearShape() {
  constexpr int kTeeth = 12;
  constexpr int kPointsPerTooth = 4;
  Loop outline;
  for (int i = 0; i < kTeeth * kPointsPerTooth; ++i) {
    const double angle = 2.0 * kPi * i / (kTeeth * kPointsPerTooth);
    const double radius = (i % kPointsPerTooth) < 2 ? 10.0 : 8.0;
    outline.emplace_back(radius * std::cos(angle), radius * std::sin(angle));
  }
  return {{outline, regularLoop(48, 3.0)}};
}

inline Shape transformed(const Shape& shape, double angle, double scale) {
  Shape result = shape;
  const double c = std::cos(angle);
  const double s = std::sin(angle);
  for (Face& face : result)
    for (Loop& loop : face)
      for (VyxMathPoint2D& p : loop) p = VyxMathPoint2D(scale * (c * p.x - s * p.y), scale * (s * p.x + c * p.y));
  return result;
}

inline void buildPolygon(const Shape& shape, VyxPolyPolygon2D& polygon) {
  for (const Face& face : shape) {
    VyxPolyFace2D* f = polygon.AddFace();
    for (const Loop& loop : face) {
      VyxPolyLoop2D* l = polygon.AddLoop(f);
      for (const VyxMathPoint2D& p : loop) polygon.AddVertex(l, p);
    }
  }
}

// The section picture the library makes of the shape: framed, drawn, filled.
inline std::vector<unsigned int> sectionWords(const Shape& shape) {
  VyxPolyPolygon2D polygon;
  buildPolygon(shape, polygon);
  PLMImageProfile profile;
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
  return std::vector<unsigned int>(profile._Pixels, profile._Pixels + kSectionSide * kSectionSide);
}

// Writes the library's section picture of the shape as a PNG: mode 1 keeps
// four bytes a pixel (a section image), mode 0 three.
inline int saveSection(const Shape& shape, const std::string& path, int mode = 1) {
  VyxPolyPolygon2D polygon;
  buildPolygon(shape, polygon);
  PLMImageProfile profile;
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
  return profile.save(VyxUnicodeString(path.c_str()), mode);
}

// Even-odd rule over every loop of every face, for a pixel centre.
inline bool insideShape(const Shape& shape, double x, double y) {
  bool inside = false;
  for (const Face& face : shape) {
    for (const Loop& loop : face) {
      for (std::size_t i = 0, j = loop.size() - 1; i < loop.size(); j = i++) {
        const VyxMathPoint2D& a = loop[i];
        const VyxMathPoint2D& b = loop[j];
        if ((a.y > y) != (b.y > y) && x < (b.x - a.x) * (y - a.y) / (b.y - a.y) + a.x) inside = !inside;
      }
    }
  }
  return inside;
}

// The shape drawn straight into a side x side picture, black on white,
// `pixelsPerUnit` pixels per polygon unit around the picture's centre: a
// section at a scale of the test's choosing, without the library's framing.
inline std::vector<unsigned int> rasterisedWords(const Shape& shape, int side, double pixelsPerUnit) {
  std::vector<unsigned int> words(static_cast<std::size_t>(side) * side, kWhiteWord);
  for (int row = 0; row < side; ++row) {
    for (int column = 0; column < side; ++column) {
      const double x = (column + 0.5 - side / 2.0) / pixelsPerUnit;
      const double y = (row + 0.5 - side / 2.0) / pixelsPerUnit;
      if (insideShape(shape, x, y)) words[static_cast<std::size_t>(row) * side + column] = kBlackWord;
    }
  }
  return words;
}

// The descriptor's values for the words, empty when it refuses them.
inline std::vector<float> describe(const std::vector<unsigned int>& words, int width, int height,
                                   unsigned short radialOrder = 3, unsigned short angularOrder = 12,
                                   float exponent = 0.0f) {
  VyxShapeDescriptorART2D descriptor;
  descriptor.SetImage(words.empty() ? nullptr : words.data(), static_cast<unsigned short>(width),
                      static_cast<unsigned short>(height));
  descriptor.SetParameters(radialOrder, angularOrder, exponent);
  descriptor.Run();
  float* values = nullptr;
  unsigned short count = 0;
  if (descriptor.GetDescriptor(values, count) != 0) return {};
  std::vector<float> result(values, values + count);
  delete[] values;
  return result;
}

inline double l1Distance(const std::vector<float>& a, const std::vector<float>& b) {
  double sum = 0.0;
  for (std::size_t i = 0; i < a.size() && i < b.size(); ++i) sum += std::fabs(static_cast<double>(a[i]) - b[i]);
  return sum;
}

inline double l1Norm(const std::vector<float>& a) {
  double sum = 0.0;
  for (float v : a) sum += std::fabs(v);
  return sum;
}

// Writes `bytes` (width x height pixels in `format`) as a PNG; 0 on success.
inline int writePng(const std::string& path, int width, int height, VyxPixelImageFormat format,
                    std::vector<unsigned char> bytes) {
  VyxPixelImage image(width, height, format);
  image.Modify(width, height, format, bytes.data(), VyxDeallocatePixelsNever);
  return image.WriteToFile(VyxString("PNG"), VyxString(path.c_str()));
}

// A width x height RGBA picture of one colour with a black pixel at (0, 0).
inline std::vector<unsigned char> rgbaWithBlackCorner(int width, int height, unsigned char grey = 255) {
  std::vector<unsigned char> bytes(static_cast<std::size_t>(width) * height * 4, grey);
  for (std::size_t i = 3; i < bytes.size(); i += 4) bytes[i] = 255;
  bytes[0] = bytes[1] = bytes[2] = 0;
  return bytes;
}

}  // namespace plm_test

#endif
