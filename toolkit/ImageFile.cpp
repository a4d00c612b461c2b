/*
 * Opens images read-only through VyxPixelImage and words the failures; `reason` is written only
 * when the image is null, so after a success it still holds whatever the caller had there.
 */
#include "ImageFile.h"

#include "VyxString.h"

namespace plm_toolkit {

namespace {
constexpr int kReservedOpenArgument = 0;
}

VyxPixelImagePtr openImageFile(const std::string& path, std::string& reason) {
  VyxString failure;
  VyxPixelImagePtr image(
      VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, kReservedOpenArgument, &failure));
  if (!image) reason = failure.ConvertToChar();
  return image;
}

std::string cannotReadImageMessage(const std::string& path, const std::string& reason) {
  return "cannot read image '" + path + "': " + reason;
}

}  // namespace plm_toolkit
