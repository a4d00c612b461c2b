// signature and signature_text: the library's shape signature of a saved
// section picture, as numbers and as its own text.
#include <cstdlib>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "Bindings.h"
#include "ImageInput.h"
#include "PLMImageProfile.h"
#include "PLMSignatureRefusal.h"
#include "PathError.h"
#include "VyxListValVyxUnicodeString.h"

namespace plm_python {

namespace py = pybind11;

namespace {

// The library says why a file gave no signature; it says nothing itself
// while making one.
std::string whyNoSignature(const std::string& path) {
  VyxUnicodeString reason;
  if (PLMSignatureRefused(VyxUnicodeString(path.c_str()), reason)) return reason.ConvertToChar();
  return "no signature";  // the file changed between the two reads
}

std::string signatureOfFile(const py::handle& image) {
  ImageInput input(image);
  if (!input.isFile()) throw py::type_error("signatures are read from saved section pictures: give a path");
  py::gil_scoped_release release;
  // Signature2D* variables the descriptor cannot use would fail every
  // picture alike: that is the caller's setting, not the file's fault.
  VyxUnicodeString parameters;
  if (PLMSignatureParametersRefused(parameters)) throw std::invalid_argument(parameters.ConvertToChar());
  const PLMImageProfile profile;
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;
  profile.drop2DSignatureKRV(VyxUnicodeString(input.path().c_str()), VyxUnicodeString(""), VyxUnicodeString(""), labels,
                             signatures);
  if (signatures.Size() == 0) input.fail(whyNoSignature(input.path()));
  return signatures[0].ConvertToChar();
}

py::array_t<double> signature(const py::handle& image) {
  const std::string text = signatureOfFile(image);
  std::vector<double> numbers;
  std::istringstream stream(text);
  std::string word;
  while (stream >> word) numbers.push_back(std::strtod(word.c_str(), nullptr));
  py::array_t<double> values(static_cast<py::ssize_t>(numbers.size()));
  std::copy(numbers.begin(), numbers.end(), values.mutable_data());
  return values;
}

}  // namespace

void bindSignatures(py::module_& module) {
  module.def("signature", &signature, py::arg("image"));
  module.def("signature_text", &signatureOfFile, py::arg("image"));
}

}  // namespace plm_python
