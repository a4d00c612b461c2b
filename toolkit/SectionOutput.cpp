/*
 * Tells whether a path names a picture and saves a section's raster to one. savePicture keeps the
 * writer's status in a PictureWrite, which ok and error then turn into a yes or no and a message.
 */
#include "SectionOutput.h"

#include <algorithm>
#include <cctype>
#include <filesystem>

#include "PLMImageProfile.h"
#include "VyxOutputFile.h"
#include "VyxPixelImage.h"
#include "VyxUnicodeString.h"

namespace plm_toolkit {

bool hasPictureExtension(const std::string& path) {
  // The extension includes its dot, and is lowered before the comparison so that capitals match
  // too.
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == kPictureExtension;
}

bool isPictureName(const std::string& path) {
  // Outputs that are written into count as pictures whatever their extension.
  return hasPictureExtension(path) || VyxOutputIsWrittenInto(path.c_str());
}

bool PictureWrite::ok() const { return status == VyxWriteOK; }

std::string PictureWrite::error(const std::string& output) const {
  return "cannot write '" + output + "': " + VyxPixelImage::WriteStatusText(status);
}

PictureWrite savePicture(const PLMImageProfile& profile, const std::string& path, bool rgb) {
  PictureWrite written;
  written.status = profile.save(VyxUnicodeString(path.c_str()), rgb ? PLM_SAVE_RGB : PLM_SAVE_RGBA);
  return written;
}

}  // namespace plm_toolkit
