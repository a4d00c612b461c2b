// VyxShapeDescriptorART2D: region-shape descriptor after the Angular Radial
// Transform. (Its implementation documents the shape pixels, the exponent,
// the limits and the order of the values here.)
#ifndef VYX_SHAPE_DESCRIPTOR_ART_2D_H
#define VYX_SHAPE_DESCRIPTOR_ART_2D_H

#include "VyxHostExport.h"

class VYXHOST_API VyxShapeDescriptorART2D {
 public:
  VyxShapeDescriptorART2D();
  ~VyxShapeDescriptorART2D();
  VyxShapeDescriptorART2D(const VyxShapeDescriptorART2D&) = delete;
  VyxShapeDescriptorART2D& operator=(const VyxShapeDescriptorART2D&) = delete;

  // The words stay the caller's; they are read by Run only.
  void SetImage(const unsigned int* words, unsigned short width, unsigned short height);
  void SetParameters(unsigned short radialOrder, unsigned short angularOrder, float exponent);
  // 0 on success.
  int Run();
  // 0 on success: `values` then owns `count` floats made with new[], which the
  // caller releases with delete[]. Non-zero otherwise, with values null and count 0.
  int GetDescriptor(float*& values, unsigned short& count);

 private:
  const unsigned int* _words = nullptr;
  unsigned short _width = 0;
  unsigned short _height = 0;
  unsigned short _radialOrder = 3;
  unsigned short _angularOrder = 12;
  float _exponent = 0.0f;
  float* _values = nullptr;
  unsigned short _count = 0;
};

#endif
