// Opening image files with the reader's own reason for a failure.
#ifndef PLM_TOOLKIT_IMAGE_FILE_H
#define PLM_TOOLKIT_IMAGE_FILE_H

#include <string>

#include "VyxPixelImage.h"

namespace plm_toolkit {

// The image, or null with `reason` set.
[[nodiscard]] VyxPixelImagePtr openImageFile(const std::string& path, std::string& reason);

// "cannot read image 'a.png': <reason>"
std::string cannotReadImageMessage(const std::string& path, const std::string& reason);

}  // namespace plm_toolkit

#endif
