// Placeholder until the descriptor lands.
#include "VyxShapeDescriptorART2D.h"
VyxShapeDescriptorART2D::VyxShapeDescriptorART2D() = default;
VyxShapeDescriptorART2D::~VyxShapeDescriptorART2D() { delete[] _values; }
