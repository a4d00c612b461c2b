#include "PathError.h"

#include <exception>

namespace plm_python {

namespace py = pybind11;

namespace {

// Paths and messages carry file names in the file system's encoding, which
// need not be UTF-8; decode them the way os.fsdecode would.
py::object fsDecoded(const std::string& bytes) {
  return py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(bytes.data(), bytes.size()));
}

void raiseOsError(const PathError& error) {
  py::object message = fsDecoded(error.what());
  py::object exception = py::reinterpret_borrow<py::object>(PyExc_OSError)(message);
  exception.attr("filename") = fsDecoded(error.path());
  PyErr_SetObject(PyExc_OSError, exception.ptr());
}

}  // namespace

void registerPathError() {
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const PathError& error) {
      raiseOsError(error);
    }
  });
}

std::string pathBytes(const py::handle& path) {
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  return encoded;
}

}  // namespace plm_python
