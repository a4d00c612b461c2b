// read_image: a PNG or JPEG file decoded by the library's reader, as a numpy
// array that owns the decoded pixels (no copy).
#include <cstdint>

#include <pybind11/numpy.h>

#include "Bindings.h"
#include "ImageInput.h"
#include "PathError.h"
#include "VyxString.h"

namespace plm_python {

namespace py = pybind11;

namespace {

constexpr int kReservedOpenArgument = 0;
constexpr int kBitsPerByte = 8;

py::array readImage(const py::handle& path) {
  const ImageInput input(path);
  if (!input.isFile()) throw py::type_error("read_image takes a path");
  VyxPixelImage* image = nullptr;
  {
    py::gil_scoped_release release;
    VyxString reason;
    image = VyxPixelImage::CreateFromFile(VyxString(input.path().c_str()), VyxReadOnly, kReservedOpenArgument, &reason);
    if (!image) input.fail(reason.ConvertToChar());
  }
  int width = 0;
  int height = 0;
  image->GetSize(width, height);
  const py::ssize_t channels = image->GetBitsPerPixel() / kBitsPerByte;
  // The array keeps the image alive and releases it when it goes.
  py::capsule owner(image, [](void* decoded) { static_cast<VyxPixelImage*>(decoded)->Release(); });
  return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), channels},
                                   image->GetPixels(), owner);
}

}  // namespace

void bindImages(py::module_& module) { module.def("read_image", &readImage, py::arg("path")); }

}  // namespace plm_python
