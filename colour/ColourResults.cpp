// The caller's view of a run: the dominant colour names with their shares,
// and the count of one name.
#include <cstdint>

#include "PLMImageIndexing.h"

namespace {

// Achromatic names cover large areas of most photos (shadows, highlights,
// packaging), so they must hold more of the image to count as a main colour.
constexpr double kAchromaticMinimumShare = 0.09;
constexpr double kChromaticMinimumShare = 0.01;
constexpr double kPercent = 100.0;
constexpr const char* kUnknownColour = "unknown";
constexpr const char* kPercentageFormat = "%d";

bool isAchromatic(const VyxUnicodeString& name) {
  return name == PLM_COLOR_GREY || name == PLM_COLOR_WHITE || name == PLM_COLOR_BLACK;
}

// Summed in 64 bits: one pixel can count for several records, so the sum of
// the counts can exceed the int range even when each count does not.
int64_t sumOfCounts(const PLMReferenceColor* records, int recordCount) {
  int64_t total = 0;
  for (int i = 0; i < recordCount; ++i) total += records[i].Count;
  return total;
}

// Shares are single-precision quotients, compared against double limits, and
// percentages are truncated, never rounded: 57 of 100 gives 56.
bool isMainColour(const VyxUnicodeString& name, float share) {
  const double limit = isAchromatic(name) ? kAchromaticMinimumShare : kChromaticMinimumShare;
  return static_cast<double>(share) > limit;
}

int truncatedPercentage(float share) { return static_cast<int>(static_cast<double>(share) * kPercent); }

}  // namespace

// Appends to the caller's lists without clearing them; "unknown" only when
// the names list is still empty afterwards.
void PLMImageIndexing::getMainColors(VyxListValVyxUnicodeString& names, VyxListValVyxUnicodeString& percentages) const {
  if (_NbProcessedPixels == 0) return;
  const int64_t total = sumOfCounts(_TabCol, _NbCol);
  if (total > 0) {
    const float denominator = static_cast<float>(total);
    for (int i = 0; i < _NbCol; ++i) {
      const PLMReferenceColor& record = _TabCol[i];
      const float share = static_cast<float>(record.Count) / denominator;
      if (!isMainColour(record.Name, share)) continue;
      names.Append(record.Name);
      VyxUnicodeString percentage;
      percentage.BuildFromNum(truncatedPercentage(share), kPercentageFormat);
      percentages.Append(percentage);
    }
  }
  if (names.Size() == 0) names.Append(VyxUnicodeString(kUnknownColour));
}

void PLMImageIndexing::getStatForColor(const VyxUnicodeString& name, int& count, int& processed, int& pixels) const {
  count = 0;
  processed = _NbProcessedPixels;
  pixels = _NbPixels;
  for (int i = 0; i < _NbCol; ++i) {
    if (_TabCol[i].Name == name) {
      count = _TabCol[i].Count;
      return;
    }
  }
}
