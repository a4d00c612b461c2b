// Fitting a whole colour vocabulary to colours that people have named.
//
//   std::vector<LabelledColour> swatches = {{{20, 30, 90}, "navy", 1.0}, ...};
//   FittedTable fitted;
//   std::string error;
//   if (!fitColourTable(swatches, PLMImageIndexing::kTableCapacity, fitted, error)) ...
//
// The boxes cut the whole HSV cube into pieces that do not overlap: every
// colour of bytes lies in exactly one box, by the library's own membership
// test, so each pixel gets one name and the shares of an image add up to
// 100 % of its counted pixels. The cube is cut one plane at a time where
// the cut names the most weight correctly (a decision tree); each piece is
// named after the greatest weight of labelled colours inside it. Hue is
// compared linearly, so a name that covers hue 0 comes as two records, one
// at each end of the hue range, as the predefined reds do.
#ifndef PLM_TOOLKIT_COLOUR_TABLE_FITTING_H
#define PLM_TOOLKIT_COLOUR_TABLE_FITTING_H

#include <string>
#include <vector>

#include "ColourTable.h"
#include "Rgb8.h"

namespace plm_toolkit {

struct LabelledColour {
  Rgb8 rgb;
  std::string name;
  double weight = 1.0;  // how many people (or swatches) gave the name; > 0
};

// How well the boxes name the colours they were fitted to, per name.
struct NameAgreement {
  std::string name;
  double weight = 0;  // of the colours labelled with the name
  double agreed = 0;  // of those whose box carries the name
  int records = 0;    // boxes of the name in the table
};

struct FittedTable {
  ColourTable table;
  std::vector<NameAgreement> names;  // in the order the names first appear
};

// A table of at most `maxRecords` boxes, names in the order they first
// appear among the colours; a name that wins no piece of the cube gets no
// box (its agreement says so). False, with the reason and `fitted`
// unchanged, for no colours, a weight that is not a positive number, an
// empty name, or a record limit outside 1 to the indexer's capacity.
[[nodiscard]] bool fitColourTable(const std::vector<LabelledColour>& colours, int maxRecords, FittedTable& fitted,
                                  std::string& error);

}  // namespace plm_toolkit

#endif
