// The outline descriptor of a section picture: what its outer contour looks
// like point by point, beside the search descriptor's view of the whole
// region. The two err differently (a region transform barely sees a thin
// spike or a narrow notch, the contour sees little else), so `similar`'s
// context stage ranks by both (ShapeDistance.h: fusedDistance).
//
//   plm_shapesearch::OutlineDescriptor outline;
//   if (plm_shapesearch::describeOutlineWords(words, 200, 200, outline)) ...;
//
// The contour: the outer boundary of the largest 8-connected part of the
// shape (its dark pixels, by the search descriptor's rule: luminance below
// 128), traced clockwise from its topmost, leftmost pixel, and resampled to
// kOutlinePoints points evenly spaced along its length. Per point: its
// distance to the centroid of those points, and the signed areas of the
// triangles it makes with the points kOutlineSpans[k] before and after it
// (positive where the contour turns outwards), distances divided by their
// mean and areas by its square, so that size does not count.
//
// Turning the shape moves where the trace starts (a circular shift of the
// points); mirroring it reverses their order. outlineDistance compares two
// outlines at the best shift in either direction, for every shift at once by
// FFT (the five values of a point held as complex pairs, so that one
// transform correlates two of them).
#ifndef PLM_SHAPESEARCH_OUTLINE_DESCRIPTOR_H
#define PLM_SHAPESEARCH_OUTLINE_DESCRIPTOR_H

#include <array>
#include <complex>
#include <cstddef>
#include <string>
#include <vector>

class VyxPixelImage;

namespace plm_shapesearch {

constexpr std::size_t kOutlinePoints = 128;
constexpr std::array<std::size_t, 4> kOutlineSpans = {4, 8, 16, 32};
constexpr std::size_t kOutlineChannels = 1 + kOutlineSpans.size();
// Channel-major: value c * kOutlinePoints + i is channel c of point i.
constexpr std::size_t kOutlineValueCount = kOutlineChannels * kOutlinePoints;

struct OutlineDescriptor {
  std::vector<float> values;  // kOutlineValueCount, or none
};

// From width x height section words (as describeWords takes them). False,
// with `outline` emptied, when no part of the shape has a contour of three
// pixels or more.
bool describeOutlineWords(const unsigned int* words, unsigned short width, unsigned short height,
                          OutlineDescriptor& outline);
// The same from a section picture as read (four bytes a pixel; any other
// depth has no outline). The image stays the caller's.
bool describeOutlineImage(VyxPixelImage& image, OutlineDescriptor& outline);

// The same from a section image file; false when it cannot be read or has
// no outline (describeSectionFile says why).
bool describeOutlineFile(const std::string& path, OutlineDescriptor& outline);

// An outline's Fourier transform, made once per outline so that comparing it
// with many others costs one inverse transform per direction a pair.
struct OutlineSpectrum {
  static constexpr std::size_t kPairs = (kOutlineChannels + 1) / 2;
  std::array<std::array<std::complex<float>, kOutlinePoints>, kPairs> pairs{};
  double energy = 0.0;  // the sum of the squared values
  bool valid = false;
};

OutlineSpectrum outlineSpectrum(const OutlineDescriptor& outline);

// The root mean square difference of the values per point at the best
// circular shift, in the same order or reversed; symmetric, 0 for an outline
// and its shifted or reversed self. Negative when either has no outline.
double outlineDistance(const OutlineSpectrum& a, const OutlineSpectrum& b);
double outlineDistance(const OutlineDescriptor& a, const OutlineDescriptor& b);

// outlineDistance(query, *candidates[i]) into out[i] for each of the count
// candidates, the same values bit for bit; the query's share of the work is
// done once for all of them.
void outlineDistances(const OutlineSpectrum& query, const OutlineSpectrum* const* candidates, std::size_t count,
                      double* out);
std::vector<double> outlineDistances(const OutlineSpectrum& query, const std::vector<OutlineSpectrum>& candidates);

}  // namespace plm_shapesearch

#endif
