// Placeholder until the codecs land.
#include "VyxPixelImage.h"

VyxPixelImage* VyxPixelImage::CreateFromFile(const VyxString&, VyxReadOnlyState, int) { return nullptr; }
