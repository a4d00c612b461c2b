/*
 * Sorts a Python argument into one of two forms: a path kept as bytes, or a borrowed array whose
 * pixel address and sizes are copied into plain fields that can be read without the GIL. A
 * non-empty path marks the file form, and open() and fail() branch on it. Construction does not
 * read the file; open() decodes it on first need.
 */
#include "ImageInput.h"

#include <cstdint>
#include <stdexcept>

#include "PathError.h"
#include "VyxString.h"

namespace plm_python {

namespace py = pybind11;

namespace {

constexpr int kReservedOpenArgument = 0;
constexpr py::ssize_t kRgbChannels = 3;
constexpr py::ssize_t kRgbaChannels = 4;
// What the pixel image and the indexer take: sizes and byte offsets in int.
constexpr std::uint64_t kPixelByteLimit = std::uint64_t{1} << 31;

bool isUint8(const py::array& array) { return array.dtype().kind() == 'u' && array.itemsize() == 1; }

// Writes the shape as Python prints a tuple: (480, 640) for two axes, (5,) for one, () for none.
std::string shapeText(const py::array& array) {
  std::string text = "(";
  for (py::ssize_t axis = 0; axis < array.ndim(); ++axis)
    text += (axis ? ", " : "") + std::to_string(array.shape(axis));
  return text + (array.ndim() == 1 ? ",)" : ")");
}

}  // namespace

std::string cannotReadMessage(const std::string& path, const std::string& reason) {
  return "cannot read image '" + path + "': " + reason;
}

ImageInput::ImageInput(const py::handle& image) {
  if (py::isinstance<py::array>(image)) {
    borrowArray(py::reinterpret_borrow<py::array>(image));
    return;
  }
  if (!py::isinstance<py::str>(image) && !py::isinstance<py::bytes>(image) && !py::hasattr(image, "__fspath__"))
    throw py::type_error("image must be a path or a numpy uint8 array of shape (H, W, 3) or (H, W, 4), not " +
                         std::string(py::str(py::type::handle_of(image).attr("__name__"))));
  _path = pathBytes(image);
  // An empty path must not get through: isFile() would then take the input for an array, one with
  // null pixels.
  if (_path.empty()) throw std::invalid_argument("image path is empty");
}

void ImageInput::borrowArray(const py::array& array) {
  if (!isUint8(array))
    throw std::invalid_argument("image array must have dtype uint8, not " + std::string(py::str(array.dtype())));
  // The axis count is tested first, as shape(2) exists only from three axes on.
  if (array.ndim() != 3 || (array.shape(2) != kRgbChannels && array.shape(2) != kRgbaChannels))
    throw std::invalid_argument("image array must have shape (H, W, 3) or (H, W, 4), not " + shapeText(array));
  // Rows back to back without padding is the only layout the library reads;
  // a strided view would need a copy, which the caller should see.
  if (!(array.flags() & py::array::c_style))
    throw std::invalid_argument("image array must be C-contiguous (numpy.ascontiguousarray makes it so)");
  const std::uint64_t height = array.shape(0);
  const std::uint64_t width = array.shape(1);
  // RGB is counted at 4 bytes a pixel too: 23170 x 23170 gives 2147395600 and passes, 23171 x
  // 23171 gives 2147580964 and is refused.
  if (height * width * kRgbaChannels >= kPixelByteLimit)
    throw std::invalid_argument("image array too large: " + shapeText(array) + " reaches 2 GiB at 4 bytes a pixel");
  // This reference keeps the buffer behind _pixels.pixels alive.
  _array = array;
  _pixels.pixels = static_cast<const unsigned char*>(array.data());
  _pixels.width = static_cast<int>(width);
  _pixels.height = static_cast<int>(height);
  _pixels.channels = static_cast<int>(array.shape(2));
}

VyxPixelImage& ImageInput::open() {
  if (!isFile()) throw std::logic_error("an image array is not opened");
  // Decodes once: later calls return the same image until close() drops it, after which the next
  // call reads the file again.
  if (!_file) {
    VyxString reason;
    _file.reset(VyxPixelImage::CreateFromFile(VyxString(_path.c_str()), VyxReadOnly, kReservedOpenArgument, &reason));
    if (!_file) fail(reason.ConvertToChar());
  }
  return *_file;
}

void ImageInput::fail(const std::string& reason) const {
  if (isFile()) throw PathError(cannotReadMessage(_path, reason), _path);
  throw std::invalid_argument("cannot read the image array: " + reason);
}

}  // namespace plm_python
