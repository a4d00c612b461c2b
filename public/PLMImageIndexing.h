// PLMImageIndexing: counts the pixels of colour images per named colour.
//
//   PLMImageIndexing indexer;
//   if (indexer.runColorIndexing(VyxUnicodeString("shirt.jpg")) == 0) {
//     VyxListValVyxUnicodeString names, percentages;
//     indexer.getMainColors(names, percentages);   // "red" "56", ...
//   }
//
// The first pixel of an image is its background: pixels equal to it in red,
// green and blue are not counted. Counts add up over several runs on one
// indexer. Data members are public because hosts read them directly.
#ifndef PLM_IMAGE_INDEXING_H
#define PLM_IMAGE_INDEXING_H

#include "PLMImageLibrary.h"
#include "PLMReferenceColor.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPixelImage.h"
#include "VyxUnicodeString.h"

// The generic failure status of the indexing runs.
constexpr int PLM_E_FAIL = static_cast<int>(0x80004005u);

// dumpColorArray's modes: the records holding more than a tenth of the
// processed pixels, or every record in use (any mode other than
// PLM_DUMP_MAIN_COLORS).
constexpr int PLM_DUMP_MAIN_COLORS = 1;
constexpr int PLM_DUMP_ALL_COLORS = 0;

// The names without hue in the predefined table. They are held to a higher
// share before they count as a main colour, and learning keeps the boxes of
// black and white fixed.
constexpr const char PLM_COLOR_BLACK[] = "black";
constexpr const char PLM_COLOR_WHITE[] = "white";
constexpr const char PLM_COLOR_GREY[] = "grey";

class PLM_API PLMImageIndexing {
 public:
  // Number of records the table always holds; the first _NbCol are in use.
  static constexpr int kTableCapacity = 40;

  PLMImageIndexing();
  PLMImageIndexing(const PLMImageIndexing& other);
  ~PLMImageIndexing();
  PLMImageIndexing& operator=(const PLMImageIndexing& other);

  PLMReferenceColor* getColorArray(int& count);

  // 0 on success, PLM_E_FAIL when the path is empty, no colour is defined or
  // the file cannot be read as an image of at least 24 bits per pixel.
  int runColorIndexing(const VyxUnicodeString& path);
  // 0 on success; PLM_E_FAIL for a null image (nothing changes) or one that
  // cannot be indexed (fewer than 24 bits per pixel, 2^31 bytes or more).
  int runColorIndexing(VyxPixelImage* image);

  void getMainColors(VyxListValVyxUnicodeString& names, VyxListValVyxUnicodeString& percentages) const;
  void getStatForColor(const VyxUnicodeString& name, int& count, int& processed, int& pixels) const;
  void dumpColorArray(int mode) const;
  void dumpColor(const VyxUnicodeString& name) const;
  int computeColorIntersection(int print) const;

  // Learns the box of the first record named `name` from a sample image.
  void getHSVThreshold(const VyxUnicodeString& name, const VyxUnicodeString& path);

  PLMReferenceColor* _TabCol;
  int _NbCol;
  int _NbPixels;
  int _NbProcessedPixels;

 private:
  // A run in strips (PLMStripColorIndexing.h) ends with the same ordering.
  friend class PLMStripColorIndexing;
  void SortColors();
};

#endif
