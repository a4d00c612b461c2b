// Diagnostic reports of an indexer on standard output.
#include <cstdio>

#include "PLMImageIndexing.h"

namespace {

constexpr const char* kDumpHeading =
    "---------------------------- Dump image indexer ---------------------------------\n";
constexpr const char* kDumpClosing =
    "---------------------------------------------------------------------------------\n";
// PLM_DUMP_MAIN_COLORS prints only the records that hold more than a tenth
// of the classified pixels; any other mode prints every record in use.
constexpr double kDumpMinimumShare = 0.1;

const char* printable(const VyxUnicodeString& name) {
  const char* text = name.ConvertToChar();
  return text ? text : "";
}

// The share of the classified pixels, not of the sum of counts: a pixel in
// two records counts twice in that sum.
bool holdsMainShare(const PLMReferenceColor& record, int processedPixels) {
  const float share = static_cast<float>(record.Count) / static_cast<float>(processedPixels);
  return static_cast<double>(share) > kDumpMinimumShare;
}

}  // namespace

void PLMImageIndexing::dumpColorArray(int mode) const {
  std::printf("%s", kDumpHeading);
  std::printf("Number of pixels: %i\n", _NbPixels);
  std::printf("Number of processed pixels: %i\n", _NbProcessedPixels);
  std::printf("Color array:\n");
  if (_NbProcessedPixels != 0) {
    for (int i = 0; i < _NbCol; ++i) {
      if (mode == PLM_DUMP_MAIN_COLORS && !holdsMainShare(_TabCol[i], _NbProcessedPixels)) continue;
      _TabCol[i].dump();
    }
  }
  std::printf("%s", kDumpClosing);
}

void PLMImageIndexing::dumpColor(const VyxUnicodeString& name) const {
  for (int i = 0; i < _NbCol; ++i) {
    if (_TabCol[i].Name == name) {
      _TabCol[i].dump();
      return;
    }
  }
}

// Counts ordered pairs: the overlap test is symmetric, so every overlapping
// pair counts once from each side, and a record is never paired with itself.
int PLMImageIndexing::computeColorIntersection(int print) const {
  int pairs = 0;
  for (int i = 0; i < _NbCol; ++i) {
    if (print) std::printf("Color intersection %10s : ", printable(_TabCol[i].Name));
    bool anyOverlap = false;
    for (int j = 0; j < _NbCol; ++j) {
      if (j == i || !_TabCol[i].isHSVIntersected(_TabCol[j])) continue;
      ++pairs;
      anyOverlap = true;
      if (print) std::printf(" '%s' ", printable(_TabCol[j].Name));
    }
    if (print) std::printf("%s", anyOverlap ? "\n" : "NONE\n");
  }
  if (print) std::printf("\n\n");
  return pairs;
}
