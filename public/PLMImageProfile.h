// PLMImageProfile: the 200 x 200 picture of a planar section.
//
//   PLMImageProfile profile;
//   profile.Reframe(section);             // bounding box of the section
//   profile.drawContourInImage(section);  // outer loops red, holes green
//   profile.fillSection();                // material black on white
//   profile.save(VyxUnicodeString("section.png"), PLM_SAVE_RGBA);
//
// Pixels are colour words 0xAABBGGRR (red in the low byte), row 0 first.
// Data members are public because hosts read them directly.
#ifndef PLM_IMAGE_PROFILE_H
#define PLM_IMAGE_PROFILE_H

#include "PLMImageLibrary.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxMathPoint2D.h"
#include "VyxPolyPolygon2D.h"
#include "VyxUnicodeString.h"

// save's modes: four bytes a pixel (what drop2DSignatureKRV reads back), or
// three (any mode other than PLM_SAVE_RGBA).
constexpr int PLM_SAVE_RGBA = 1;
constexpr int PLM_SAVE_RGB = 0;

namespace plm_profile {
struct RegionRepaint;
}

class PLM_API PLMImageProfile {
 public:
  PLMImageProfile();
  PLMImageProfile(const PLMImageProfile& other);
  ~PLMImageProfile();
  PLMImageProfile& operator=(const PLMImageProfile& other);

  void Reframe(const VyxPolyPolygon2D& polygon);
  void drawContourInImage(const VyxPolyPolygon2D& polygon);
  void fillSection();
  // 1000 for an empty raster, otherwise the result of the PNG writer (0 on
  // success). PLM_SAVE_RGBA (1) writes RGBA, every other mode RGB.
  int save(const VyxUnicodeString& path, int mode) const;
  bool isItACircle(const VyxPolyPolygon2D& polygon, VyxMathPoint2D& centre, double& radius) const;
  void drop2DSignatureKRV(const VyxUnicodeString& path, const VyxUnicodeString& label, const VyxUnicodeString& unused,
                          VyxListValVyxUnicodeString& labels, VyxListValVyxUnicodeString& signatures) const;

  int _Width;
  int _Height;
  unsigned int* _Pixels;
  double _XMin;
  double _YMin;
  double _XMax;
  double _YMax;

 private:
  void propagate(int column, int row, unsigned int fillColour);

  // What fillSection repaints before filling, so that holes touching their
  // outline come out right while the drawn outlines stay as drawn; null
  // when nothing drawn needs it.
  plm_profile::RegionRepaint* _Repaint;
};

#endif
