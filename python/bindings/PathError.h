// A failure that concerns one file. It reaches Python as plmimage.FileError
// (an OSError; FileNotFoundError, PermissionError or IsADirectoryError too
// when that is the cause) with the command's message, the path in `filename`
// and the cause in `errno`; it can be thrown while the
// GIL is released, since it holds no Python object.
#ifndef PLM_PYTHON_PATH_ERROR_H
#define PLM_PYTHON_PATH_ERROR_H

#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

namespace plm_python {

class PathError : public std::runtime_error {
 public:
  // A read's cause is found from the file system when it is raised; a
  // write names its own (an errno value, or kNoErrno).
  static constexpr int kReadFailure = 0;
  static constexpr int kNoErrno = -1;
  PathError(const std::string& message, std::string path, int errnum = kReadFailure)
      : std::runtime_error(message), _path(std::move(path)), _errno(errnum) {}
  const std::string& path() const { return _path; }
  int errnum() const { return _errno; }

 private:
  std::string _path;
  int _errno;
};

void registerPathError();

// The PathError for a VyxPixelImageWriteStatus other than VyxWriteOK, in the
// command's words.
[[noreturn]] void throwWriteFailure(int status, const std::string& output);

// The bytes of a str, bytes or os.PathLike path, as the file system takes them.
std::string pathBytes(const pybind11::handle& path);

}  // namespace plm_python

#endif
