// An image handed in from Python: a path, read by the library's reader, or a
// numpy uint8 array of H x W x 3 (RGB) or H x W x 4 (RGBA) whose pixels are
// handed on where they lie, without a copy.
//
//   ImageInput input(image);           // with the GIL: checks the argument
//   {
//     py::gil_scoped_release release;
//     if (input.isFile()) ... input.path() ...
//     else ... input.array().pixels ...
//   }
//
// The array is held for the input's lifetime, so its buffer stays valid
// while the GIL is released. Create and destroy the input with the GIL held.
#ifndef PLM_PYTHON_IMAGE_INPUT_H
#define PLM_PYTHON_IMAGE_INPUT_H

#include <memory>
#include <string>

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include "VyxPixelImage.h"

namespace plm_python {

class ImageInput {
 public:
  explicit ImageInput(const pybind11::handle& image);

  // The pixels of an array: rows back to back, 3 or 4 bytes a pixel.
  struct ArrayPixels {
    const unsigned char* pixels = nullptr;
    int width = 0;
    int height = 0;
    int channels = 0;
  };

  bool isFile() const { return !_path.empty(); }
  const std::string& path() const { return _path; }
  const ArrayPixels& array() const { return _pixels; }

  // The decoded file, owned by this input. Needs no GIL.
  VyxPixelImage& open();
  // Lets go of a decoded file early. Needs no GIL.
  void close() { _file.reset(); }

  // "cannot read image 'a.png': why" for a file; for an array, the reason alone.
  [[noreturn]] void fail(const std::string& reason) const;

 private:
  void borrowArray(const pybind11::array& array);

  std::string _path;
  pybind11::object _array;  // null for a file: no Python object to touch without the GIL
  ArrayPixels _pixels;
  VyxPixelImagePtr _file;
};

// "cannot read image 'a.png': why", the command's wording.
std::string cannotReadMessage(const std::string& path, const std::string& reason);

}  // namespace plm_python

#endif
