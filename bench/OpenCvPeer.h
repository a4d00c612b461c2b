// The colour counting done the way an OpenCV user would write it, as the
// peer the library is measured against: a background mask, float HSV, one
// cv::inRange per box and cv::countNonZero.
//
// It is made exact, so that the comparison is between equal results:
// - bytes become floats through a 256-entry table of k / 255.f (convertTo
//   with scale 1/255 multiplies, and k * (1/255.f) is not k / 255.f for
//   every byte);
// - HSV is the host's hexcone computed with whole-matrix OpenCV operations
//   in the host's order (cv::cvtColor's float HSV adds a small epsilon to
//   the divisors, which moves hues by a rounding step here and there), with
//   cv::divide against a matrix of 6s rather than a scalar, so the last step
//   is a division and not a multiplication by 1/6;
// - each box becomes per-axis float bounds for cv::inRange: the lowest and
//   highest floats that pass the membership test, found by stepping with
//   nextafter from the box's edge.
// The image is worked in strips of rows so that the float planes stay small.
#ifndef PLM_BENCH_OPENCV_PEER_H
#define PLM_BENCH_OPENCV_PEER_H

#include <cstdint>
#include <vector>

#include "BenchInputs.h"
#include "PLMReferenceColor.h"

namespace plm_bench {

struct PeerCounts {
  std::vector<int64_t> perRecord;
  int64_t classified = 0;
};

class OpenCvPeer {
 public:
  OpenCvPeer(const PLMReferenceColor* records, int recordCount);
  PeerCounts count(const LoadedImage& image) const;

 private:
  struct Bounds {
    bool empty;
    double low[3];
    double high[3];
  };
  std::vector<Bounds> _bounds;
};

}  // namespace plm_bench

#endif
