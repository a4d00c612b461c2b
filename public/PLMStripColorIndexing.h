// Colour indexing of an image that arrives in strips of rows: a caller that
// decodes an image strip by strip (VyxReadImageStrips) counts each strip as
// it comes, and never needs the whole picture in memory. The counts, their
// merge and order, and the indexer's counters come out exactly as
// runColorIndexing(VyxPixelImage*) on the same pixels gives them.
//
//   PLMImageIndexing indexer;
//   PLMStripColorIndexing run(indexer, width, height, 3);
//   for (each strip, top to bottom) run.addPixels(rows, rowCount * width);
//   if (run.finish() == 0) indexer.getMainColors(names, percentages);
//
// The background is the first pixel of the first strip. The indexer's boxes
// are read when the run starts and must not change before finish; its
// counts change only in finish. One run serves one image, on one thread.
#ifndef PLM_STRIP_COLOR_INDEXING_H
#define PLM_STRIP_COLOR_INDEXING_H

#include <memory>

#include "PLMImageIndexing.h"

namespace plm_colour {
class StripColourCounter;
}

class PLM_API PLMStripColorIndexing {
 public:
  // A run over an image of width x height pixels of `bytesPerPixel` bytes
  // (red, green, blue first). An image runColorIndexing would refuse (fewer
  // than 3 bytes per pixel, a negative size, 2^31 bytes of pixels or more)
  // takes no pixels, and finish refuses it the same way.
  PLMStripColorIndexing(PLMImageIndexing& indexer, int width, int height, int bytesPerPixel);
  ~PLMStripColorIndexing();
  PLMStripColorIndexing(const PLMStripColorIndexing&) = delete;
  PLMStripColorIndexing& operator=(const PLMStripColorIndexing&) = delete;

  // The next `count` pixels, in row order. 0, or PLM_E_FAIL (and the pixels
  // ignored) when the run takes no pixels, `pixels` is null, or they would
  // go past the image's announced size.
  int addPixels(const unsigned char* pixels, long long count);
  // Ends the run: 0 when every announced pixel came, PLM_E_FAIL otherwise
  // (the indexer's counters then say no pixel was processed, and no count
  // or order changes). Once only.
  int finish();

 private:
  PLMImageIndexing& _indexer;
  std::unique_ptr<plm_colour::StripColourCounter> _counter;
  long long _expected = 0;
  long long _received = 0;
  int _pixelsInImage = 0;
  bool _finished = false;
};

#endif
