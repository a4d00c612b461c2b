// Learning one colour's box from sample images with the library's rule
// (getHSVThreshold), starting from an empty box rather than from a
// predefined one, so that the box covers the samples and nothing else.
//
// Samples are crops of the colour alone: the library takes each sample's
// first pixel as its background and learns every other pixel.
//
// The library folds hues just below a full turn onto small ones, so a
// learned red box would miss the very pixels it was learned from; when a
// sample holds such hues, the box comes with its mirror at the top of the
// hue range, as the predefined reds come in pairs; unless the mirror would
// be the box itself or add no hue to it (a box that spans the whole circle).
#ifndef PLM_TOOLKIT_COLOUR_LEARNING_H
#define PLM_TOOLKIT_COLOUR_LEARNING_H

#include <optional>
#include <string>
#include <vector>

#include "ColourTable.h"

namespace plm_toolkit {

// Boxes wider than this share of the hue circle are suspicious: samples of
// one colour seldom span more than a few hundredths of a turn.
constexpr float kWideHueShare = 0.5f;

struct LearnedColour {
  bool learned = false;  // at least one sample gave pixels
  ColourBox box;
  std::optional<ColourBox> mirror;  // for samples with hues folded by the library, when it adds hues
  // The box and its mirror, the records to put in a table.
  std::vector<ColourBox> records() const;
  // One line per sample that was unreadable or gave no pixel to learn from.
  std::vector<std::string> failures;
  // Set when the box spans more than kWideHueShare of the hue circle.
  std::string warning;
};

LearnedColour learnColour(const std::string& name, const std::vector<std::string>& samples);

}  // namespace plm_toolkit

#endif
