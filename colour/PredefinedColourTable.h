// The library's colour vocabulary: the 32 reference boxes every new indexer
// starts from, in table order.
//
// All records of one name are contiguous and the names come in the order
// black, white, grey, red, orange, yellow, green, blue, purple, magenta: the
// merge step of an indexing run joins neighbouring records of equal name and
// relies on that grouping. Red needs two hue boxes (near 0 and near 1)
// because hue never wraps around.
#ifndef PLM_COLOUR_PREDEFINED_COLOUR_TABLE_H
#define PLM_COLOUR_PREDEFINED_COLOUR_TABLE_H

namespace plm_colour {

// One row: a name and a box given by its centre and full widths in HSV.
struct PredefinedColour {
  const char* name;
  float h;
  float s;
  float v;
  float dh;
  float ds;
  float dv;
};

constexpr int kPredefinedColourCount = 32;

extern const PredefinedColour kPredefinedColours[kPredefinedColourCount];

}  // namespace plm_colour

#endif
