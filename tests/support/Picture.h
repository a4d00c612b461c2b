// Pixels as plain bytes, for tests that build or compare images.
#ifndef PLM_TEST_PICTURE_H
#define PLM_TEST_PICTURE_H

#include <vector>

namespace plm_test {

// Pixels with 3 (RGB) or 4 (RGBA) bytes each, rows back to back.
struct Picture {
  int width = 0;
  int height = 0;
  int bytesPerPixel = 3;
  std::vector<unsigned char> bytes;
  bool empty() const { return bytes.empty(); }
};

}  // namespace plm_test

#endif
