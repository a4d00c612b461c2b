// A colour vocabulary as plain data: named HSV boxes, in table order, that
// can replace the indexer's 32 predefined ones.
//
//   ColourTable table = predefinedColourTable();
//   table.push_back({"cyan", 0.5f, 0.6f, 0.7f, 0.04f, 0.6f, 0.6f});
//   std::string error;
//   if (!installColourTable(table, indexer, error)) ...  // more than 40 boxes
#ifndef PLM_TOOLKIT_COLOUR_TABLE_H
#define PLM_TOOLKIT_COLOUR_TABLE_H

#include <string>
#include <vector>

#include "PLMImageIndexing.h"
#include "Rgb8.h"

namespace plm_toolkit {

// One record: the centre and the full width of the box on each axis, in the
// library's HSV convention (each in [0, 1], hue a fraction of a turn).
struct ColourBox {
  std::string name;
  float h = 0, s = 0, v = 0;
  float dh = 0, ds = 0, dv = 0;
};

using ColourTable = std::vector<ColourBox>;

// The records an indexer is constructed with, in order.
ColourTable predefinedColourTable();

// The boxes of an indexer's records in use.
ColourTable colourTableOf(PLMImageIndexing& indexer);

// Makes the table the indexer's records in use, as the constructor makes
// the predefined ones: boxes set, counts 0, bounds seeded for learning.
// False, with the reason and nothing changed, when the table holds more
// records than an indexer can (PLMImageIndexing::kTableCapacity).
[[nodiscard]] bool installColourTable(const ColourTable& table, PLMImageIndexing& indexer, std::string& error);

// The record of `name` to show: the first of its largest boxes, whose centre
// is the most typical colour of the name.
const ColourBox* representativeBox(const ColourTable& table, const std::string& name);

// The hexcone inverse of the library's conversion, rounded to bytes.
Rgb8 hsvToRgb(float h, float s, float v);

}  // namespace plm_toolkit

#endif
