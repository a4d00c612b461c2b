// Uses both services of the installed library: the main colours of a small
// image made in memory, the picture of a square section with a hole, and the
// reason a file gives no signature.
#include <cstdio>
#include <vector>

#include "PLMImageIndexing.h"
#include "PLMImageLibrary.h"
#include "PLMImageProfile.h"
#include "PLMSignatureRefusal.h"
#include "VyxPixelImage.h"
#include "VyxPolyPolygon2D.h"

static int mainColours() {
  // A white background (pixel 0) with three red pixels and one blue.
  std::vector<unsigned char> rgb = {255, 255, 255, 255, 0, 0, 255, 0, 0, 255, 0, 0, 0, 0, 255};
  VyxPixelImage image(5, 1, VyxPixelImageFormatRGB);
  image.Modify(5, 1, VyxPixelImageFormatRGB, rgb.data(), VyxDeallocatePixelsNever);

  PLMImageIndexing indexer;
  if (indexer.runColorIndexing(&image) != 0) return 1;
  VyxListValVyxUnicodeString names, percentages;
  indexer.getMainColors(names, percentages);
  for (int i = 0; i < percentages.Size(); ++i)
    std::printf("%s %s%%\n", names[i].ConvertToChar(), percentages[i].ConvertToChar());
  return names.Size() == 2 && names[0] == "red" ? 0 : 1;
}

static int squareWithHole() {
  VyxPolyPolygon2D section;
  VyxPolyFace2D* face = section.AddFace();
  VyxPolyLoop2D* outer = section.AddLoop(face);
  for (auto [x, y] : {std::pair{0, 0}, {10, 0}, {10, 10}, {0, 10}}) section.AddVertex(outer, VyxMathPoint2D(x, y));
  VyxPolyLoop2D* hole = section.AddLoop(face);
  for (auto [x, y] : {std::pair{3, 3}, {7, 3}, {7, 7}, {3, 7}}) section.AddVertex(hole, VyxMathPoint2D(x, y));

  PLMImageProfile profile;
  profile.Reframe(section);
  profile.drawContourInImage(section);
  profile.fillSection();
  int black = 0;
  for (int i = 0; i < profile._Width * profile._Height; ++i) black += profile._Pixels[i] == 0xFF000000u;
  std::printf("section: %d black pixels\n", black);
  return black > 0 ? 0 : 1;
}

static int refusalOfMissingFile() {
  VyxUnicodeString reason;
  if (!PLMSignatureRefused(VyxUnicodeString("no such section.png"), reason)) return 1;
  std::printf("signature: %s\n", reason.ConvertToChar());
  return reason.GetLengthInBytes() > 0 ? 0 : 1;
}

int main() {
  if (PLMImageLibraryIsLoaded() != 1) return 1;
  return mainColours() | squareWithHole() | refusalOfMissingFile();
}
