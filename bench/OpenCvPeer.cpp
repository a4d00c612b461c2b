#include "OpenCvPeer.h"

#include <algorithm>
#include <cmath>

#include <opencv2/core.hpp>

namespace plm_bench {

namespace {

constexpr double kMembershipHalfExtent = 0.501;
constexpr int kStripRows = 256;
constexpr int kByteValues = 256;

// One axis of the library's membership test.
bool admits(float value, float centre, float width) {
  return static_cast<double>(width) * kMembershipHalfExtent >= std::fabs(static_cast<double>(value - centre));
}

// From the edge in exact arithmetic, step to the last float that passes.
float lowestAdmitted(float centre, float width) {
  float x = static_cast<float>(static_cast<double>(centre) - static_cast<double>(width) * kMembershipHalfExtent);
  if (admits(x, centre, width)) {
    while (admits(std::nextafter(x, -INFINITY), centre, width)) x = std::nextafter(x, -INFINITY);
  } else {
    while (!admits(x, centre, width)) x = std::nextafter(x, INFINITY);
  }
  return x;
}

float highestAdmitted(float centre, float width) {
  float x = static_cast<float>(static_cast<double>(centre) + static_cast<double>(width) * kMembershipHalfExtent);
  if (admits(x, centre, width)) {
    while (admits(std::nextafter(x, INFINITY), centre, width)) x = std::nextafter(x, INFINITY);
  } else {
    while (!admits(x, centre, width)) x = std::nextafter(x, -INFINITY);
  }
  return x;
}

// The host's hexcone, plane by plane: value is the largest component,
// saturation (max - min) / max, hue the sector's ratio plus its offset in
// sixths of a turn, divided by 6.
cv::Mat hexconeHsv(const cv::Mat& rgbFloat) {
  cv::Mat planes[3];
  cv::split(rgbFloat, planes);
  const cv::Mat& r = planes[0];
  const cv::Mat& g = planes[1];
  const cv::Mat& b = planes[2];
  cv::Mat value;
  cv::Mat minimum;
  cv::max(r, g, value);
  cv::max(value, b, value);
  cv::min(r, g, minimum);
  cv::min(minimum, b, minimum);
  cv::Mat delta;
  cv::subtract(value, minimum, delta);
  cv::Mat saturation;
  cv::divide(delta, value, saturation);
  saturation.setTo(0.0f, value <= 0.0f);  // black: 0 / 0 is NaN in cv::divide, 0 in the host

  // Red wins a tie for the maximum, then green.
  cv::Mat redIsMax;
  cv::Mat greenIsMax;
  cv::compare(value, r, redIsMax, cv::CMP_EQ);
  cv::compare(value, g, greenIsMax, cv::CMP_EQ);
  greenIsMax &= ~redIsMax;

  cv::Mat difference;
  cv::Mat ratio;
  cv::Mat sixths;
  cv::subtract(r, g, difference);
  cv::divide(difference, delta, ratio);
  cv::add(ratio, cv::Scalar(4.0), sixths);  // blue is the maximum
  cv::subtract(b, r, difference);
  cv::divide(difference, delta, ratio);
  cv::Mat greenSixths;
  cv::add(ratio, cv::Scalar(2.0), greenSixths);
  greenSixths.copyTo(sixths, greenIsMax);
  cv::subtract(g, b, difference);
  cv::divide(difference, delta, ratio);
  cv::add(ratio, cv::Scalar(6.0), ratio, ratio < 0.0f);
  ratio.copyTo(sixths, redIsMax);

  cv::Mat hue;
  cv::divide(sixths, cv::Mat(sixths.size(), CV_32F, cv::Scalar(6.0)), hue);
  hue.setTo(0.0f, hue >= 1.0f);
  hue.setTo(0.0f, delta <= 0.0f);  // grey has hue 0 (and NaN ratios from 0 / 0 here)

  cv::Mat hsv;
  cv::merge(std::vector<cv::Mat>{hue, saturation, value}, hsv);
  return hsv;
}

}  // namespace

OpenCvPeer::OpenCvPeer(const PLMReferenceColor* records, int recordCount) {
  for (int i = 0; i < recordCount; ++i) {
    const PLMReferenceColor& record = records[i];
    const float centres[3] = {record.H, record.S, record.V};
    const float widths[3] = {record.dH, record.dS, record.dV};
    Bounds bounds{};
    for (int axis = 0; axis < 3; ++axis) {
      // A negative or NaN width, or a centre that is not finite, admits nothing.
      if (!(widths[axis] >= 0.0f) || !std::isfinite(centres[axis]) || !std::isfinite(widths[axis])) {
        bounds.empty = true;
        break;
      }
      bounds.low[axis] = lowestAdmitted(centres[axis], widths[axis]);
      bounds.high[axis] = highestAdmitted(centres[axis], widths[axis]);
    }
    _bounds.push_back(bounds);
  }
}

PeerCounts OpenCvPeer::count(const LoadedImage& image) const {
  PeerCounts counts;
  counts.perRecord.assign(_bounds.size(), 0);
  if (image.pixels() == 0) return counts;
  const int type = image.bytesPerPixel() == 4 ? CV_8UC4 : CV_8UC3;
  const cv::Mat whole(image.height(), image.width(), type, const_cast<unsigned char*>(image.bytes()));
  cv::Mat rgb;
  if (image.bytesPerPixel() == 4) {
    cv::Mat planes[4];
    cv::split(whole, planes);
    cv::merge(planes, 3, rgb);
  } else {
    rgb = whole;
  }
  const cv::Vec3b background = rgb.at<cv::Vec3b>(0, 0);

  cv::Mat unitOfByte(1, kByteValues, CV_32F);
  for (int k = 0; k < kByteValues; ++k) unitOfByte.at<float>(k) = static_cast<float>(k) / 255.0f;

  cv::Mat isBackground;
  cv::Mat foreground;
  cv::Mat rgbFloat;
  cv::Mat inBox;
  for (int top = 0; top < rgb.rows; top += kStripRows) {
    const cv::Mat strip = rgb.rowRange(top, std::min(rgb.rows, top + kStripRows));
    cv::inRange(strip, background, background, isBackground);
    cv::bitwise_not(isBackground, foreground);
    if (top == 0) foreground.at<unsigned char>(0, 0) = 0;  // pixel 0 is the background itself
    counts.classified += cv::countNonZero(foreground);
    cv::LUT(strip, unitOfByte, rgbFloat);
    const cv::Mat hsv = hexconeHsv(rgbFloat);
    for (size_t i = 0; i < _bounds.size(); ++i) {
      const Bounds& bounds = _bounds[i];
      if (bounds.empty) continue;
      cv::inRange(hsv, cv::Scalar(bounds.low[0], bounds.low[1], bounds.low[2]),
                  cv::Scalar(bounds.high[0], bounds.high[1], bounds.high[2]), inBox);
      inBox &= foreground;
      counts.perRecord[i] += cv::countNonZero(inBox);
    }
  }
  return counts;
}

}  // namespace plm_bench
