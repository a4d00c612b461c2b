// A colour as three bytes, red first.
#ifndef PLM_TOOLKIT_RGB8_H
#define PLM_TOOLKIT_RGB8_H

namespace plm_toolkit {

struct Rgb8 {
  unsigned char r = 0;
  unsigned char g = 0;
  unsigned char b = 0;
};

}  // namespace plm_toolkit

#endif
