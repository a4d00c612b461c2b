// VyxShapeDescriptorART2D: region-shape descriptor after the Angular Radial
// Transform (ART), as the host computes it for section pictures.
//
//   VyxShapeDescriptorART2D art;
//   art.SetImage(words, 200, 200);       // 0x00BBGGRR words, row 0 first
//   art.SetParameters(3, 12, 0.0f);
//   art.Run();
//   float* values = nullptr;
//   unsigned short count = 0;
//   if (art.GetDescriptor(values, count) == 0) { ...; delete[] values; }
//
// The shape. The picture is a section image: black material on a white or
// light-grey ground. A pixel belongs to the shape when the luminance of its
// word, 0.299 red + 0.587 green + 0.114 blue (red in the low byte, blue in
// bits 16-23, the high byte ignored), is below 128, half of full scale. So
// black is shape and white and light grey (204) are ground; of the drawing
// colours, pure red (luminance 76) and pure blue (29) count as dark and pure
// green (150) as light. Pixels are taken as points at their centres.
//
// The transform. Basis V_nm(rho, theta) = exp(j m theta) R_n(rho) / (2 pi)
// on the unit disc, with R_0 = 1 and R_n(rho) = 2 cos(pi n rho) for n > 0;
// F_nm is the sum of the conjugate basis over the shape pixels within the
// disc. The disc is centred on the shape's centroid; its radius is 1.6 times
// the shape's RMS radius about the centroid (taking each pixel as a unit
// square, so that even one pixel has a radius), and pixels whose centres lie
// beyond it are left out. The RMS radius averages over every pixel, so a
// stray pixel or the raster's steps on a turned section barely move the
// scale, where the farthest pixel would. This makes the values independent
// of the shape's position and size (up to the raster's steps: a figure 80
// pixels across differs from the same figure at 160 by some hundredths of
// the values' sum); taking magnitudes makes them independent of its
// rotation. A pixel exactly at the centroid has no angle and adds to the
// m = 0 coefficients only (the mean of exp(j m theta) round a circle).
//
// The values. For every radial order n < radialOrder and angular order
// m < angularOrder except (0, 0), n-major then m:
//   (0,1) (0,2) ... (0,M-1) (1,0) (1,1) ... (1,M-1) ... (N-1,M-1)
// value(n, m) = w(n, m) |F_nm| / F_00, so count = N * M - 1 (35 for the
// usual orders 3 and 12). F_00 is the number of pixels within the disc, so
// the values are ratios to the shape's area. The order exponent e sets the
// documented weight w(n, m) = (n + m)^e of each value by its total order:
// 0 gives the plain transform; a negative exponent damps the higher orders,
// which then add detail without drowning the coarse shape in raster noise
// (orders 5 and 20 with e = -0.5 retrieve real silhouettes best); a positive
// one lifts them. Every value is finite and at least 0.
//
// The coefficients. GetCoefficients gives the weighted, normalised complex
// w(n, m) F_nm / F_00 in the same order, whose magnitudes are the values.
// Turning the section by an angle a multiplies coefficient (n, m) by
// exp(-j m a); mirroring it top to bottom conjugates every coefficient.
// Comparing coefficients after aligning those two tells shapes apart that
// share their magnitudes.
//
// Limits and failures. Run fails (non-zero result, see
// VyxShapeDescriptorStatus) and GetDescriptor then hands nothing over when:
// there is no image (null words, a width or height of 0), no pixel belongs
// to the shape, an order is 0 or above kMaxOrder (64), both orders are 1
// (which leaves no value besides F_00), the exponent is NaN or infinite, or
// a weighted value would not fit in a float. Run reads exactly width x
// height words, and none after it returns.
//
// Precision and cost. Sums are taken in single precision: the values lie
// within about 1e-6 of the exact transform for the usual orders (1e-4 at the
// largest). The work is one pass over the words plus, per shape pixel, about
// radialOrder x angularOrder products: some 0.25 ms for a full 200 x 200
// section at the usual orders on one 2.4 GHz x86-64 core. Each thread keeps
// the sums of its last Run: a Run over the same shape at orders no higher
// than that one's (a section's signature after its search descriptor) skips
// the products and gives the values a fresh descriptor would, bit for bit.
#ifndef VYX_SHAPE_DESCRIPTOR_ART_2D_H
#define VYX_SHAPE_DESCRIPTOR_ART_2D_H

#include <complex>
#include <vector>

#include "VyxHostExport.h"

// Results of Run and GetDescriptor.
enum VyxShapeDescriptorStatus {
  VyxShapeOK = 0,
  VyxShapeNoImage = 1,        // null words, or a width or height of 0
  VyxShapeNoShape = 2,        // no pixel is dark enough to belong to the shape
  VyxShapeBadOrder = 3,       // an order 0 or above kMaxOrder, or both orders 1
  VyxShapeBadExponent = 4,    // exponent NaN or infinite
  VyxShapeValueOverflow = 5,  // a weighted value beyond the float range
  VyxShapeNotComputed = 6,    // GetDescriptor without a successful Run since the last Set call
};

class VYXHOST_API VyxShapeDescriptorART2D {
 public:
  // Largest radial and largest angular order Run accepts.
  static constexpr unsigned short kMaxOrder = 64;

  VyxShapeDescriptorART2D();
  ~VyxShapeDescriptorART2D();
  VyxShapeDescriptorART2D(const VyxShapeDescriptorART2D&) = delete;
  VyxShapeDescriptorART2D& operator=(const VyxShapeDescriptorART2D&) = delete;

  // The words stay the caller's; they are read by Run only. Each Set call
  // drops the values of an earlier Run.
  void SetImage(const unsigned int* words, unsigned short width, unsigned short height);
  void SetParameters(unsigned short radialOrder, unsigned short angularOrder, float exponent);
  // 0 on success, otherwise a VyxShapeDescriptorStatus saying why.
  int Run();
  // 0 on success: `values` then owns `count` floats made with new[], which the
  // caller releases with delete[]; every call hands over a fresh copy. Non-zero
  // otherwise, with values null and count 0.
  int GetDescriptor(float*& values, unsigned short& count);
  // 0 on success: `coefficients` then holds the complex coefficients of the
  // last Run, as many as the values and in their order. Non-zero otherwise,
  // with `coefficients` empty.
  int GetCoefficients(std::vector<std::complex<float>>& coefficients) const;

 private:
  const unsigned int* _words = nullptr;
  unsigned short _width = 0;
  unsigned short _height = 0;
  unsigned short _radialOrder = 3;
  unsigned short _angularOrder = 12;
  float _exponent = 0.0f;
  std::vector<float> _values;                      // of the last successful Run; empty otherwise
  std::vector<std::complex<float>> _coefficients;  // likewise
};

// Whether a pixel word belongs to the shape, by the rule above (luminance
// below half of full scale): inline, since callers ask it of every pixel.
inline bool VyxIsShapeWord(unsigned int word) {
  const unsigned red = word & 0xFFu;
  const unsigned green = (word >> 8) & 0xFFu;
  const unsigned blue = (word >> 16) & 0xFFu;
  // Rec. 601 weights in thousandths against 128 thousandths.
  return 299 * red + 587 * green + 114 * blue < 128 * 1000;
}

#endif
