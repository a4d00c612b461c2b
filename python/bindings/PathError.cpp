#include "PathError.h"

#include <cerrno>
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

// plmimage.FileError or one of its kinds: an OSError whose text is the message alone.
void raiseFileError(const PathError& error) {
  const bool reading = error.errnum() == PathError::kReadFailure;
  const py::object errnum = error.errnum() > 0 ? py::object(py::int_(error.errnum())) : py::object(py::none());
  const py::object exception =
      py::module_::import("plmimage._errors")
          .attr("file_error")(fsDecoded(error.what()), fsDecoded(error.path()), errnum, py::bool_(reading));
  PyErr_SetObject(py::type::handle_of(exception).ptr(), exception.ptr());
}

// The cause of a failed write, as an errno value.
int errnoOfWrite(int status) {
  switch (status) {
    case VyxWriteNoFolder:
      return ENOENT;
    case VyxWritePermissionDenied:
      return EACCES;
    case VyxWriteReadOnlyFileSystem:
      return EROFS;
    case VyxWriteNoSpace:
      return ENOSPC;
    case VyxWriteQuotaExceeded:
      return EDQUOT;
    case VyxWriteIsFolder:
      return EISDIR;
    case VyxWriteFileTooLarge:
      return EFBIG;
    case VyxWriteNoReader:
      return EPIPE;
    case VyxWriteDeviceError:
      return EIO;
    case VyxWriteBadPath:
      return ENAMETOOLONG;
    default:
      return PathError::kNoErrno;
  }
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
  throw PathError("cannot write '" + output + "': " + VyxPixelImage::WriteStatusText(status), output,
                  errnoOfWrite(status));
}

std::string pathBytes(const py::handle& path) {
  const py::bytes encoded = py::module_::import("os").attr("fsencode")(path);
  return encoded;
}

}  // namespace plm_python
