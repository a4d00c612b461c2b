// Filling a drawn section: material black, outside and holes white.
#include "PLMImageProfile.h"

#include "ProfileCanvas.h"
#include "SectionFill.h"

using namespace plm_profile;

void PLMImageProfile::fillSection() {
  if (!_Pixels || _Width == 0 || _Height == 0) return;
  // For any raster of at least one pixel the stack walk cannot fill its
  // stack, so the run fill gives the same raster without its cost.
  if (_Width > 0 && _Height > 0) {
    fillSectionByRuns(_Pixels, _Width, _Height);
    return;
  }
  // Only sizes below zero, which a host may write into the public members,
  // come here; the fills then run as the stack walks that define them.
  propagate(0, 0, kWhite);
  for (int column = 0; column < _Width; ++column) {
    for (int row = 0; row < _Height; ++row) {
      const unsigned int pixel = _Pixels[column + row * _Width];
      if (pixel == kRed) propagate(column, row, kBlack);
      if (pixel == kGreen) propagate(column, row, kWhite);
    }
  }
}

void PLMImageProfile::propagate(int column, int row, unsigned int fillColour) {
  fillByStackWalk(_Pixels, _Width, _Height, column, row, fillColour, fillStackCapacity(_Width, _Height));
}
