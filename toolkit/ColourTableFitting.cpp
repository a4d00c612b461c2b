#include "ColourTableFitting.h"

#include <algorithm>
#include <cmath>
#include <functional>
#include <map>
#include <tuple>

#include "PLMImageIndexing.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace plm_toolkit {

namespace {

constexpr int kAxes = 3;  // hue, saturation, value
// The outer faces of the cube lie a little outside it, so that colours on
// them pass the membership test whatever the rounding of a box's centre.
constexpr double kOutsideLow = -1e-4;
constexpr double kOutsideHigh = 1.0 + 1e-4;
// The membership test accepts a point within 0.501 of the width from the
// centre: a box is made that much narrower than the piece it stands for.
constexpr double kMembershipFactor = 0.501;
// Of the gap between two neighbouring colours of bytes, the share each
// side of a cut keeps clear of the cut.
constexpr double kClearShare = 0.25;

// The values one axis takes over all 2^24 colours of bytes, sorted: a cut
// goes between two of them, so that every colour lies on one side.
struct AxisValues {
  std::vector<float> values[kAxes];
};

void addHue(std::vector<float>& hues, int r, int g, int b) {
  float h = 0, s = 0, v = 0;
  VyxConvertFloatRGBToFloatHSV(r / 255.0f, g / 255.0f, b / 255.0f, &h, &s, &v);
  hues.push_back(h);
}

const AxisValues& axisValues() {
  static const AxisValues all = [] {
    AxisValues axes;
    // Hue and saturation depend on the spread of the components and on the
    // middle one's place in it, not on how bright they are.
    for (int spread = 1; spread <= 255; ++spread) {
      for (int middle = 0; middle <= spread; ++middle) {
        std::vector<float>& hues = axes.values[0];
        addHue(hues, spread, middle, 0);
        addHue(hues, middle, spread, 0);
        addHue(hues, 0, spread, middle);
        addHue(hues, 0, middle, spread);
        addHue(hues, middle, 0, spread);
        addHue(hues, spread, 0, middle);
      }
    }
    axes.values[0].push_back(0.0f);
    for (int top = 1; top <= 255; ++top) {
      for (int low = 0; low <= top; ++low) {
        float h = 0, s = 0, v = 0;
        VyxConvertFloatRGBToFloatHSV(top / 255.0f, low / 255.0f, low / 255.0f, &h, &s, &v);
        axes.values[1].push_back(s);
      }
    }
    axes.values[1].push_back(0.0f);
    for (int level = 0; level <= 255; ++level) axes.values[2].push_back(level / 255.0f);
    for (std::vector<float>& values : axes.values) {
      std::sort(values.begin(), values.end());
      values.erase(std::unique(values.begin(), values.end()), values.end());
    }
    return axes;
  }();
  return all;
}

// One side of a piece: where the cut lies, and how far the box keeps from it.
struct Face {
  double at = 0;
  double clear = 0;
};

struct Sample {
  float hsv[kAxes];
  int label;
  double weight;
};

struct Split {
  int axis = -1;
  double gain = 0;
  double gap = 0;   // between the nearest samples on either side
  float below = 0;  // the highest sample value kept below the cut
  float above = 0;  // the lowest above it
};

struct Piece {
  Face low[kAxes];
  Face high[kAxes];
  std::vector<int> samples;
  int label = 0;
  double correct = 0;
  Split split;
};

class Fitter {
 public:
  // `hues`: the values of the (turned) hue axis, sorted; `records` how many
  // records a piece takes.
  Fitter(std::vector<Sample> samples, int labels, const std::vector<float>& hues,
         std::function<int(const Piece&)> records)
      : _samples(std::move(samples)), _labels(labels), _hues(hues), _records(std::move(records)) {
    for (const Sample& sample : _samples) _total += sample.weight;
  }

  std::vector<Piece> grow(int maxRecords) {
    std::vector<Piece> pieces(1);
    Piece& whole = pieces.front();
    for (int axis = 0; axis < kAxes; ++axis) {
      whole.low[axis].at = kOutsideLow;
      whole.high[axis].at = kOutsideHigh;
    }
    for (size_t i = 0; i < _samples.size(); ++i) whole.samples.push_back(static_cast<int>(i));
    settle(whole);
    int records = _records(whole);
    while (true) {
      size_t best = pieces.size();
      for (size_t i = 0; i < pieces.size(); ++i) {
        if (pieces[i].split.axis >= 0 && (best == pieces.size() || pieces[i].split.gain > pieces[best].split.gain))
          best = i;
      }
      if (best == pieces.size()) break;
      Piece lower = pieces[best], upper;
      cut(lower, upper);
      const int after = records - _records(pieces[best]) + _records(lower) + _records(upper);
      if (after > maxRecords) {
        pieces[best].split.axis = -1;  // too many records for what it names better
        continue;
      }
      records = after;
      pieces[best] = std::move(lower);
      pieces.push_back(std::move(upper));
    }
    return pieces;
  }

 private:
  // The piece's name and its best cut.
  void settle(Piece& piece) {
    std::vector<double> weights(static_cast<size_t>(_labels), 0.0);
    for (int index : piece.samples)
      weights[static_cast<size_t>(_samples[static_cast<size_t>(index)].label)] +=
          _samples[static_cast<size_t>(index)].weight;
    piece.label = static_cast<int>(std::max_element(weights.begin(), weights.end()) - weights.begin());
    piece.correct = weights[static_cast<size_t>(piece.label)];
    piece.split = Split();
    for (int axis = 0; axis < kAxes; ++axis) bestCut(piece, axis);
  }

  // Weights on one side only grow as the sweep passes the samples, so the
  // best name's weight on each side is kept in one pass from each end.
  void bestCut(Piece& piece, int axis) {
    std::vector<int>& order = piece.samples;
    std::sort(order.begin(), order.end(), [&](int a, int b) {
      return _samples[static_cast<size_t>(a)].hsv[axis] < _samples[static_cast<size_t>(b)].hsv[axis];
    });
    const size_t count = order.size();
    if (count < 2) return;
    std::vector<double> side(static_cast<size_t>(_labels), 0.0);
    std::vector<double> bestAbove(count, 0.0);  // of the samples after i
    double best = 0;
    for (size_t i = count - 1; i > 0; --i) {
      const Sample& sample = _samples[static_cast<size_t>(order[i])];
      best = std::max(best, side[static_cast<size_t>(sample.label)] += sample.weight);
      bestAbove[i - 1] = best;
    }
    std::fill(side.begin(), side.end(), 0.0);
    double bestBelow = 0;
    // Cuts that name no more weight are not worth a record.
    const double least = _total * 1e-9;
    for (size_t i = 0; i + 1 < count; ++i) {
      const Sample& sample = _samples[static_cast<size_t>(order[i])];
      bestBelow = std::max(bestBelow, side[static_cast<size_t>(sample.label)] += sample.weight);
      const float here = sample.hsv[axis];
      const float next = _samples[static_cast<size_t>(order[i + 1])].hsv[axis];
      if (!(next > here)) continue;
      const double gain = bestBelow + bestAbove[i] - piece.correct;
      const double gap = static_cast<double>(next) - static_cast<double>(here);
      Split& chosen = piece.split;
      const bool better =
          gain > chosen.gain + least || (gain > least && gain >= chosen.gain - least && gap > chosen.gap);
      if (better) chosen = Split{axis, gain, gap, here, next};
    }
  }

  // Cuts `piece` in two: it keeps the lower part, `upper` receives the other.
  void cut(Piece& piece, Piece& upper) {
    const Split split = piece.split;
    const Face face = cutFace(split);
    upper = piece;
    upper.samples.clear();
    std::vector<int> lower;
    for (int index : piece.samples) {
      (_samples[static_cast<size_t>(index)].hsv[split.axis] > split.below ? upper.samples : lower).push_back(index);
    }
    piece.samples = std::move(lower);
    piece.high[split.axis] = face;
    upper.low[split.axis] = face;
    settle(piece);
    settle(upper);
  }

  // Halfway between the two samples, moved into the middle of the nearest
  // gap between colours of bytes.
  Face cutFace(const Split& split) const {
    const std::vector<float>& values = split.axis == 0 ? _hues : axisValues().values[split.axis];
    const double below = split.below, above = split.above;
    const auto next = std::upper_bound(values.begin(), values.end(), static_cast<float>((below + above) / 2));
    double high = next == values.end() ? above : std::min(static_cast<double>(*next), above);
    double low = next == values.begin() ? below : std::max(static_cast<double>(*(next - 1)), below);
    if (!(high > low)) low = below, high = above;
    Face face;
    face.at = (low + high) / 2;
    face.clear = (high - low) * kClearShare;
    return face;
  }

  std::vector<Sample> _samples;
  int _labels;
  const std::vector<float>& _hues;
  std::function<int(const Piece&)> _records;
  double _total = 0;
};

// Where the hue circle is opened up for the cuts: in the middle of the
// widest stretch of hue that no coloured sample holds, when there is one
// of some width (red samples either side of 0 then lie together); else at
// 0, as the library's hue runs.
constexpr double kOpenStretch = 0.05;

struct HueTurn {
  bool turned = false;
  Face open;  // real hue of the opening, on the turned axis at 0 and at 1
  float turn(float hue) const {
    if (!turned) return hue;
    const double turnedHue = hue - open.at;
    return static_cast<float>(turnedHue < 0 ? turnedHue + 1 : turnedHue);
  }
};

HueTurn hueTurnFor(const std::vector<Sample>& samples) {
  std::vector<float> hues;
  for (const Sample& sample : samples)
    if (sample.hsv[1] > 0) hues.push_back(sample.hsv[0]);
  HueTurn turn;
  if (hues.empty()) return turn;
  std::sort(hues.begin(), hues.end());
  double widest = static_cast<double>(hues.front()) + 1 - static_cast<double>(hues.back());
  double below = hues.back(), above = static_cast<double>(hues.front()) + 1;
  for (size_t i = 0; i + 1 < hues.size(); ++i) {
    const double gap = static_cast<double>(hues[i + 1]) - static_cast<double>(hues[i]);
    if (gap > widest) widest = gap, below = hues[i], above = hues[i + 1];
  }
  if (widest < kOpenStretch) return turn;
  double middle = (below + above) / 2;
  if (middle >= 1) middle -= 1;
  // Between two hues that colours of bytes take.
  const std::vector<float>& values = axisValues().values[0];
  const auto next = std::upper_bound(values.begin(), values.end(), static_cast<float>(middle));
  if (next == values.begin() || next == values.end()) return turn;  // at 0: nothing to turn
  turn.turned = true;
  turn.open.at = (static_cast<double>(*(next - 1)) + static_cast<double>(*next)) / 2;
  turn.open.clear = (static_cast<double>(*next) - static_cast<double>(*(next - 1))) * kClearShare;
  return turn;
}

ColourBox boxOf(const Face (&low)[kAxes], const Face (&high)[kAxes], const std::string& name) {
  float centre[kAxes], width[kAxes];
  for (int axis = 0; axis < kAxes; ++axis) {
    const double lowest = low[axis].at + low[axis].clear;
    const double highest = high[axis].at - high[axis].clear;
    const double middle = std::min(1.0, std::max(0.0, (lowest + highest) / 2));
    centre[axis] = static_cast<float>(middle);
    // The accepted half-width reaches neither cut, rounding included.
    const double half = std::min(middle - lowest, highest - middle);
    width[axis] = static_cast<float>(std::min(1.0, std::max(0.0, half / kMembershipFactor)));
  }
  return ColourBox{name, centre[0], centre[1], centre[2], width[0], width[1], width[2]};
}

// The piece's hue faces back on the library's hue: one stretch, or two
// when the piece holds hue 0 (one at each end of the range).
std::vector<std::pair<Face, Face>> realHues(const Piece& piece, const HueTurn& turn) {
  if (!turn.turned) return {{piece.low[0], piece.high[0]}};
  auto real = [&](const Face& face, bool outer) {
    return outer ? Face{face.at <= 0 ? turn.open.at : turn.open.at + 1, turn.open.clear}
                 : Face{face.at + turn.open.at, face.clear};
  };
  Face low = real(piece.low[0], piece.low[0].at < 0), high = real(piece.high[0], piece.high[0].at > 1);
  if (low.at >= 1) low.at -= 1, high.at -= 1;
  if (high.at <= 1) return {{low, high}};
  return {{low, Face{kOutsideHigh, 0}}, {Face{kOutsideLow, 0}, Face{high.at - 1, high.clear}}};
}

}  // namespace

bool fitColourTable(const std::vector<LabelledColour>& colours, int maxRecords, FittedTable& fitted,
                    std::string& error) {
  if (colours.empty()) {
    error = "no labelled colour to fit a table to";
    return false;
  }
  if (maxRecords < 1 || maxRecords > PLMImageIndexing::kTableCapacity) {
    error = "a table holds 1 to " + std::to_string(PLMImageIndexing::kTableCapacity) + " records, not " +
            std::to_string(maxRecords);
    return false;
  }
  std::vector<std::string> names;
  std::map<std::string, int> labelOf;
  // Equal colours of one name are one sample of their summed weight.
  std::map<std::tuple<int, int, int, int>, double> merged;
  for (size_t i = 0; i < colours.size(); ++i) {
    const LabelledColour& colour = colours[i];
    if (colour.name.empty()) {
      error = "colour " + std::to_string(i + 1) + " has an empty name";
      return false;
    }
    if (!(colour.weight > 0) || !std::isfinite(colour.weight)) {
      error = "colour " + std::to_string(i + 1) + " ('" + colour.name + "') has weight " +
              std::to_string(colour.weight) + "; a weight is a positive number";
      return false;
    }
    const auto known = labelOf.emplace(colour.name, static_cast<int>(names.size()));
    if (known.second) names.push_back(colour.name);
    merged[{known.first->second, colour.rgb.r, colour.rgb.g, colour.rgb.b}] += colour.weight;
  }
  std::vector<Sample> samples;
  samples.reserve(merged.size());
  for (const auto& [key, weight] : merged) {
    const auto& [label, r, g, b] = key;
    Sample sample{{0, 0, 0}, label, weight};
    VyxConvertFloatRGBToFloatHSV(r / 255.0f, g / 255.0f, b / 255.0f, &sample.hsv[0], &sample.hsv[1], &sample.hsv[2]);
    samples.push_back(sample);
  }
  // Turned, the whole circle is two records.
  const HueTurn turn = maxRecords >= 2 ? hueTurnFor(samples) : HueTurn();
  std::vector<float> hues = axisValues().values[0];
  if (turn.turned) {
    for (Sample& sample : samples) sample.hsv[0] = turn.turn(sample.hsv[0]);
    for (float& hue : hues) hue = turn.turn(hue);
    std::sort(hues.begin(), hues.end());
  }
  Fitter fitter(samples, static_cast<int>(names.size()), hues,
                [&](const Piece& piece) { return static_cast<int>(realHues(piece, turn).size()); });
  std::vector<Piece> pieces = fitter.grow(maxRecords);

  FittedTable result;
  for (const std::string& name : names) result.names.push_back(NameAgreement{name, 0, 0, 0});
  // Records of one name stand together, in hue order.
  std::stable_sort(pieces.begin(), pieces.end(), [](const Piece& a, const Piece& b) {
    return std::make_tuple(a.label, a.low[0].at, a.low[1].at, a.low[2].at) <
           std::make_tuple(b.label, b.low[0].at, b.low[1].at, b.low[2].at);
  });
  for (const Piece& piece : pieces) {
    NameAgreement& agreement = result.names[static_cast<size_t>(piece.label)];
    for (const auto& [low, high] : realHues(piece, turn)) {
      Face lows[kAxes] = {low, piece.low[1], piece.low[2]}, highs[kAxes] = {high, piece.high[1], piece.high[2]};
      result.table.push_back(boxOf(lows, highs, agreement.name));
      ++agreement.records;
    }
    agreement.agreed += piece.correct;
  }
  for (const Sample& sample : samples) result.names[static_cast<size_t>(sample.label)].weight += sample.weight;
  fitted = std::move(result);
  return true;
}

}  // namespace plm_toolkit
