// Learning one colour's box from sample images, starting from an empty box
// rather than from a predefined one, so that the box covers the samples and
// nothing else.
//
// Samples are crops of the colour alone: as the library does, each
// sample's first pixel is taken as its background and every other pixel is
// learned.
//
// Hue is a circle: the samples' hues are gathered into the stretches of the
// circle they fill, apart from each other by at least kHueClusterGap. Each
// stretch gets its own box (a colour in two shades of hue gets two), and a
// stretch across hue 0, as reds are, gets one box there, written as two
// records, one at each end of the hue range, since the library compares hue
// without wrapping it. "black" and "white" keep the library's fixed boxes.
#ifndef PLM_TOOLKIT_COLOUR_LEARNING_H
#define PLM_TOOLKIT_COLOUR_LEARNING_H

#include <string>
#include <vector>

#include "ColourTable.h"

namespace plm_toolkit {

// Boxes wider than this share of the hue circle are suspicious: samples of
// one colour seldom span more than a few hundredths of a turn.
constexpr float kWideHueShare = 0.5f;

// Hues further apart than this, with no sample hue between, are two shades.
constexpr float kHueClusterGap = 0.1f;
// More stretches than this are joined across their narrowest gaps.
constexpr int kMaxHueClusters = 4;

struct LearnedColour {
  bool learned = false;  // at least one sample gave pixels
  ColourBox box;         // the first of the records
  // The records to put in a table, in hue order.
  std::vector<ColourBox> boxes;
  const std::vector<ColourBox>& records() const { return boxes; }
  // One line per sample that was unreadable or gave no pixel to learn from.
  std::vector<std::string> failures;
  // Set when the box spans more than kWideHueShare of the hue circle.
  std::string warning;
};

LearnedColour learnColour(const std::string& name, const std::vector<std::string>& samples);

// The names of `table`, other than the learned one, whose boxes the learned
// records overlap (by the library's overlap test), in table order.
std::vector<std::string> overlappedNames(const ColourTable& table, const std::vector<ColourBox>& learned);

}  // namespace plm_toolkit

#endif
