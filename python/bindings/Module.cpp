// The extension module behind the Python package plmimage. The package
// (plmimage/__init__.py) checks and documents the arguments; this module
// does the work, with the GIL released around all pixel work.
#include <pybind11/pybind11.h>

#include "Bindings.h"
#include "ImageInput.h"
#include "PLMImageLibrary.h"
#include "PathError.h"

namespace py = pybind11;

namespace {

// Where an array's pixels are handed on to the analysis: lets a test see
// that taking the argument makes no copy.
std::uintptr_t pixelAddress(const py::handle& image) {
  const plm_python::ImageInput input(image);
  return reinterpret_cast<std::uintptr_t>(input.array().pixels);
}

}  // namespace

PYBIND11_MODULE(_plmimage, module) {
  module.doc() = "The plmimage library's services; use the package plmimage.";
  plm_python::registerPathError();
  plm_python::bindImages(module);
  plm_python::bindColours(module);
  plm_python::bindTables(module);
  plm_python::bindSections(module);
  plm_python::bindSignatures(module);
  plm_python::bindCatalogue(module);
  module.def("_pixel_address", &pixelAddress, py::arg("image"));
  module.attr("library_version") = std::to_string(PLMIMAGE_VERSION_MAJOR) + "." +
                                   std::to_string(PLMIMAGE_VERSION_MINOR) + "." +
                                   std::to_string(PLMIMAGE_VERSION_PATCH);
}
