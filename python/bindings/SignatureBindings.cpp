// signature and signature_text: the library's shape signature of a saved
// section picture, as numbers and as its own text.
#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include <pybind11/numpy.h>

#include "Bindings.h"
#include "ImageInput.h"
#include "PLMImageProfile.h"
#include "PathError.h"
#include "VyxListValVyxUnicodeString.h"

namespace plm_python {

namespace py = pybind11;

namespace {

// What drop2DSignatureKRV accepts: pictures read back with four bytes a
// pixel, and sizes that fit its descriptor.
constexpr int kSectionBitsPerPixel = 32;
constexpr int kLargestSectionSide = 65535;

// Why the library gave no signature for the file: it says nothing itself.
std::string whyNoSignature(ImageInput& input) {
  VyxPixelImage& image = input.open();
  const int bits = image.GetBitsPerPixel();
  int width = 0;
  int height = 0;
  image.GetSize(width, height);
  if (bits != kSectionBitsPerPixel)
    return "not a section image: " + std::to_string(bits) + " bits per pixel, not " +
           std::to_string(kSectionBitsPerPixel) + " (sections are saved with mode 1)";
  if (width > kLargestSectionSide || height > kLargestSectionSide)
    return "wider or higher than " + std::to_string(kLargestSectionSide) + " pixels";
  return "no signature: no dark pixel to describe, or Signature2D* parameters out of range";
}

std::string signatureOfFile(const py::handle& image) {
  ImageInput input(image);
  if (!input.isFile()) throw py::type_error("signatures are read from saved section pictures: give a path");
  py::gil_scoped_release release;
  const PLMImageProfile profile;
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;
  profile.drop2DSignatureKRV(VyxUnicodeString(input.path().c_str()), VyxUnicodeString(""), VyxUnicodeString(""),
                             labels, signatures);
  if (signatures.Size() == 0) input.fail(whyNoSignature(input));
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
