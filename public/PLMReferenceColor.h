// PLMReferenceColor: one named HSV box of the colour vocabulary.
//
// The class keeps the names and field layout its hosts were built against
// (including the spelling of udpateOtherParam, and an operator= that returns
// nothing); do not rename them.
//
// HSV convention of the whole colour side: hue, saturation and value are
// floats in [0, 1]; hue is a fraction of a turn (red 0, green 1/3, blue 2/3)
// and is compared linearly: it never wraps around, so a colour straddling 0
// and 1 needs two records.
#ifndef PLM_REFERENCE_COLOR_H
#define PLM_REFERENCE_COLOR_H

#include "PLMImageLibrary.h"
#include "VyxUnicodeString.h"

// dumpForCode's modes: statements in the indexer's own form, or in the
// "$"-prefixed script form (any mode other than PLM_CODE_FOR_TABLE).
constexpr int PLM_CODE_FOR_TABLE = 0;
constexpr int PLM_CODE_FOR_SCRIPT = 1;

class PLM_API PLMReferenceColor {
 public:
  PLMReferenceColor();
  PLMReferenceColor(const PLMReferenceColor& other);
  ~PLMReferenceColor();
  void operator=(const PLMReferenceColor& other);

  // 1 when (h, s, v) lies in the box, each half-extent widened to 0.501 of
  // the width; 0 otherwise, and for any NaN input.
  int checkColorHSVDistance(float h, float s, float v) const;
  // Whether the two boxes overlap (touching counts). Symmetric.
  bool isHSVIntersected(const PLMReferenceColor& other) const;
  // Seeds MinH, MinS, MinV with the box's upper edges (centre + width / 2).
  void udpateOtherParam();
  // Five lines for a reader, on standard output.
  void dump() const;
  // Table-building statements on standard output; PLM_CODE_FOR_TABLE (0) in
  // the indexer's own form, any other mode in the "$"-prefixed script form.
  // `record` is unused.
  void dumpForCode(PLMReferenceColor* record, int mode) const;
  static void convertRGBHSV(float r, float g, float b, float& h, float& s, float& v);

  VyxUnicodeString Name;
  float R;
  float G;
  float B;
  float H;
  float S;
  float V;
  float dH;
  float dS;
  float dV;
  float MinH;
  float MinS;
  float MinV;
  float MaxH;
  float MaxS;
  float MaxV;
  int Count;
};

#endif
