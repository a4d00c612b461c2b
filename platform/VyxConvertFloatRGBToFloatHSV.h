// The hexcone RGB-to-HSV conversion shared by the whole colour side.
//
// Inputs are in [0, 1]. Outputs: value = max(r, g, b); saturation =
// (max - min) / max, 0 for black; hue = the hexcone angle in degrees / 360,
// in [0, 1), red at 0, green at 1/3, blue at 2/3, and 0 for achromatic input.
// When two components share the maximum, red wins over green and green over
// blue. The arithmetic is single precision and deterministic; the fast
// colour-counting paths are checked bit for bit against this function.
#ifndef VYX_CONVERT_FLOAT_RGB_TO_FLOAT_HSV_H
#define VYX_CONVERT_FLOAT_RGB_TO_FLOAT_HSV_H

#include "VyxHostExport.h"

VYXHOST_API void VyxConvertFloatRGBToFloatHSV(float r, float g, float b, float* h, float* s, float* v);

#endif
