// The indexer's lifecycle: building the predefined table, copying, release.
#include "PLMImageIndexing.h"

#include "PredefinedColourTable.h"

namespace {

void loadPredefinedColours(PLMReferenceColor* table, int& count) {
  for (const plm_colour::PredefinedColour& row : plm_colour::kPredefinedColours) {
    PLMReferenceColor& record = table[count];
    record.Name = row.name;
    record.H = row.h;
    record.S = row.s;
    record.V = row.v;
    record.dH = row.dh;
    record.dS = row.ds;
    record.dV = row.dv;
    ++count;
  }
  // Threshold learning starts its running minima from these seeds.
  for (int i = 0; i < count; ++i) table[i].udpateOtherParam();
}

void copyTable(PLMReferenceColor* target, const PLMReferenceColor* source) {
  for (int i = 0; i < PLMImageIndexing::kTableCapacity; ++i) target[i] = source[i];
}

}  // namespace

PLMImageIndexing::PLMImageIndexing()
    : _TabCol(new PLMReferenceColor[kTableCapacity]), _NbCol(0), _NbPixels(0), _NbProcessedPixels(0) {
  loadPredefinedColours(_TabCol, _NbCol);
}

// Every indexer owns a table of its own: a copy never shares records with its
// source, so each table is released exactly once.
PLMImageIndexing::PLMImageIndexing(const PLMImageIndexing& other)
    : _TabCol(new PLMReferenceColor[kTableCapacity]),
      _NbCol(other._NbCol),
      _NbPixels(other._NbPixels),
      _NbProcessedPixels(other._NbProcessedPixels) {
  copyTable(_TabCol, other._TabCol);
}

PLMImageIndexing::~PLMImageIndexing() {
  if (_TabCol) {
    delete[] _TabCol;
    _TabCol = nullptr;
  }
}

// The capacity never changes, so the target keeps its own table and takes a
// copy of the source's 40 records into it.
PLMImageIndexing& PLMImageIndexing::operator=(const PLMImageIndexing& other) {
  if (this == &other) return *this;
  copyTable(_TabCol, other._TabCol);
  _NbCol = other._NbCol;
  _NbPixels = other._NbPixels;
  _NbProcessedPixels = other._NbProcessedPixels;
  return *this;
}

PLMReferenceColor* PLMImageIndexing::getColorArray(int& count) {
  count = _NbCol;
  return _TabCol;
}
