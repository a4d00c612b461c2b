#include "PathError.h"

#include <exception>

#include "VyxPixelImage.h"

namespace plm_python {

namespace py = pybind11;

namespace {

// Paths and messages carry file names in the file system's encoding, which
// need not be UTF-8; decode them the way os.fsdecode would.
py::object fsDecoded(const std::string& bytes) {
  return py::reinterpret_steal<py::object>(PyUnicode_DecodeFSDefaultAndSize(bytes.data(), bytes.size()));
}

// plmimage.FileError: an OSError whose text is the message alone.
void raiseFileError(const PathError& error) {
  const py::object fileError = py::module_::import("plmimage._errors").attr("FileError");
  const py::object exception = fileError(fsDecoded(error.what()), fsDecoded(error.path()));
  PyErr_SetObject(fileError.ptr(), exception.ptr());
}

}  // namespace

void registerPathError() {
  py::register_exception_translator([](std::exception_ptr thrown) {
    try {
      if (thrown) std::rethrow_exception(thrown);
    } catch (const PathError& error) {
      raiseFileError(error);
    }
  });
}

void throwWriteFailure(int status, const std::string& output) {
  throw PathError("cannot write '" + output + "': " + VyxPixelImage::WriteStatusText(status), output);
}

std::string pathBytes(const py::handle& path) {
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  return encoded;
}

}  // namespace plm_python
