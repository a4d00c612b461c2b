// read_image and save_image: PNG or JPEG files decoded by the library's
// reader into numpy arrays that own the decoded pixels (no copy), and arrays
// written as PNG by the library's writer.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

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

// The array keeps the decoded image alive and releases it when it goes.
py::array arrayOwning(VyxPixelImagePtr image) {
  int width = 0;
  int height = 0;
  image->GetSize(width, height);
  const py::ssize_t channels = image->GetBitsPerPixel() / kBitsPerByte;
  py::capsule owner(image.get(), [](void* decoded) { VyxPixelImageRelease()(static_cast<VyxPixelImage*>(decoded)); });
  VyxPixelImage* const held = image.release();  // the capsule's now
  return py::array_t<std::uint8_t>({static_cast<py::ssize_t>(height), static_cast<py::ssize_t>(width), channels},
                                   held->GetPixels(), owner);
}

py::array readImage(const py::handle& path) {
  const ImageInput input(path);
  if (!input.isFile()) throw py::type_error("read_image takes a path");
  VyxPixelImagePtr image;
  {
    py::gil_scoped_release release;
    VyxString reason;
    image.reset(
        VyxPixelImage::CreateFromFile(VyxString(input.path().c_str()), VyxReadOnly, kReservedOpenArgument, &reason));
    if (!image) input.fail(reason.ConvertToChar());
  }
  return arrayOwning(std::move(image));
}

// The bytes of a PNG or JPEG file, decoded as the file would be.
py::array decodeImage(const py::bytes& encoded) {
  const std::string_view bytes = encoded;
  VyxPixelImagePtr image;
  {
    py::gil_scoped_release release;
    VyxString reason;
    image.reset(
        VyxPixelImage::CreateFromMemory(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), &reason));
    if (!image) throw std::invalid_argument("cannot read the image bytes: " + std::string(reason.ConvertToChar()));
  }
  return arrayOwning(std::move(image));
}

void saveImage(const py::handle& path, const py::handle& pixels) {
  const std::string output = pathBytes(path);
  if (output.empty()) throw std::invalid_argument("output path is empty");
  const ImageInput input(pixels);
  if (input.isFile()) throw py::type_error("save_image writes a numpy uint8 array of shape (H, W, 3) or (H, W, 4)");
  const ImageInput::ArrayPixels& array = input.array();
  py::gil_scoped_release release;
  VyxPixelImage image(0, 0, VyxPixelImageFormatRGB);
  // The writer only reads the pixels, and never frees them.
  image.Modify(array.width, array.height, array.channels == 4 ? VyxPixelImageFormatRGBA : VyxPixelImageFormatRGB,
               const_cast<unsigned char*>(array.pixels), VyxDeallocatePixelsNever);
  const int status = image.WriteToFile(VyxString("PNG"), VyxString(output.c_str()));
  if (status != VyxWriteOK) throwWriteFailure(status, output);
}

}  // namespace

void bindImages(py::module_& module) {
  module.def("read_image", &readImage, py::arg("path"));
  module.def("decode_image", &decodeImage, py::arg("encoded"));
  module.def("save_image", &saveImage, py::arg("path"), py::arg("pixels"));
}

}  // namespace plm_python
