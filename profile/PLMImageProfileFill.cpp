// Filling a drawn section: material black, outside and holes white.
#include "PLMImageProfile.h"

#include <cstddef>

#include "ProfileCanvas.h"
#include "SectionFill.h"
#include "SectionRegions.h"

using namespace plm_profile;

void PLMImageProfile::fillSection() {
  // A size the raster cannot hold (zero, negative, or more words than it
  // has) leaves it alone.
  if (!_Pixels || !canvasHolds(_Width, _Height)) return;
  if (_Repaint) {
    applyRegionRepaint(*_Repaint, _Pixels, static_cast<size_t>(_Width) * static_cast<size_t>(_Height));
    delete _Repaint;
    _Repaint = nullptr;
  }
  // For any raster of at least one pixel the stack walks cannot fill their
  // stack, so the run fill gives the same raster without their cost.
  fillSectionByRuns(_Pixels, _Width, _Height);
}

void PLMImageProfile::propagate(int column, int row, unsigned int fillColour) {
  fillByStackWalk(_Pixels, _Width, _Height, column, row, fillColour, fillStackCapacity(_Width, _Height));
}
