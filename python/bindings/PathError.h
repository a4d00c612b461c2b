// A failure that concerns one file. It reaches Python as plmimage.FileError
// (an OSError) with the command's message and the path in `filename`; it can be thrown while the
// GIL is released, since it holds no Python object.
#ifndef PLM_PYTHON_PATH_ERROR_H
#define PLM_PYTHON_PATH_ERROR_H

#include <stdexcept>
#include <string>

#include <pybind11/pybind11.h>

namespace plm_python {

class PathError : public std::runtime_error {
 public:
  PathError(const std::string& message, std::string path) : std::runtime_error(message), _path(std::move(path)) {}
  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

void registerPathError();

// The PathError for a VyxPixelImageWriteStatus other than VyxWriteOK, in the
// command's words.
[[noreturn]] void throwWriteFailure(int status, const std::string& output);

// The bytes of a str, bytes or os.PathLike path, as the file system takes them.
std::string pathBytes(const pybind11::handle& path);

}  // namespace plm_python

#endif
