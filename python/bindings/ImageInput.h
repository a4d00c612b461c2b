// An image handed in from Python: a path, read by the library's reader, or a
// numpy uint8 array of H x W x 3 (RGB) or H x W x 4 (RGBA) whose pixels the
// library reads where they lie, without a copy.
//
//   ImageInput input(image);           // with the GIL: checks the argument
//   {
//     py::gil_scoped_release release;
//     VyxPixelImage& pixels = input.open();   // throws PathError for an unreadable file
//     ...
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

  bool isFile() const { return !_path.empty(); }
  const std::string& path() const { return _path; }

  // The pixels to work on, owned by this input. Needs no GIL.
  VyxPixelImage& open();
  // Lets go of a decoded file early. Needs no GIL.
  void close() { _file.reset(); }

  // "cannot read image 'a.png': why" for a file; for an array, the reason alone.
  [[noreturn]] void fail(const std::string& reason) const;

 private:
  struct Releaser {
    void operator()(VyxPixelImage* image) const { image->Release(); }
  };

  void borrowArray(const pybind11::array& array);

  std::string _path;
  pybind11::object _array;  // null for a file: no Python object to touch without the GIL
  VyxPixelImage _borrowed{0, 0, VyxPixelImageFormatRGB};
  std::unique_ptr<VyxPixelImage, Releaser> _file;
};

// "cannot read image 'a.png': why", the command's wording.
std::string cannotReadMessage(const std::string& path, const std::string& reason);

}  // namespace plm_python

#endif
