// Merging neighbouring records of one name, and the stable sort by count.
#include "ColourTableOrdering.h"

#include <climits>
#include <cstdint>

#include "PLMImageIndexing.h"

namespace plm_colour {

namespace {

int saturatedSum(int a, int b) {
  const int64_t sum = int64_t{a} + b;
  if (sum > INT_MAX) return INT_MAX;
  if (sum < INT_MIN) return INT_MIN;
  return static_cast<int>(sum);
}

}  // namespace

void mergeNeighbourCounts(PLMReferenceColor* records, int recordCount) {
  int head = 0;
  for (int p = 1; p < recordCount; ++p) {
    if (records[p].Name == records[head].Name) {
      records[head].Count = saturatedSum(records[head].Count, records[p].Count);
      records[p].Count = 0;
    } else {
      head = p;
    }
  }
}

}  // namespace plm_colour

// Exchange of neighbours with one step back: stable (only a strictly smaller
// count moves behind a larger one), and records move whole, by assignment.
void PLMImageIndexing::SortColors() {
  PLMReferenceColor temporary;
  int i = 0;
  while (i < _NbCol - 1) {
    if (_TabCol[i].Count < _TabCol[i + 1].Count) {
      temporary = _TabCol[i];
      _TabCol[i] = _TabCol[i + 1];
      _TabCol[i + 1] = temporary;
      if (i > 0) --i;
    } else {
      ++i;
    }
  }
}
