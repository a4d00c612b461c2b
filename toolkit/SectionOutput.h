// Where a section's picture may go, and putting it there. Pictures are PNG
// whatever their name says, so a name must say PNG, unless it names what is
// written into rather than replaced: a device, a FIFO, a terminal,
// /dev/stdout (VyxOutputIsWrittenInto decides, by what the path is). A file
// is replaced whole or not at all.
//
//   if (!isPictureName(path)) refuse("'" + path + "' does not end in .png");
//   const PictureWrite written = savePicture(profile, path, rgb);
//   if (!written.ok()) report(written.error(path));
#ifndef PLM_TOOLKIT_SECTION_OUTPUT_H
#define PLM_TOOLKIT_SECTION_OUTPUT_H

#include <string>

class PLMImageProfile;

namespace plm_toolkit {

constexpr const char* kPictureExtension = ".png";

// The name ends in .png (in any case).
bool hasPictureExtension(const std::string& path);
// A picture may be written under this name: it ends in .png, or names what
// is written into.
bool isPictureName(const std::string& path);

// How writing a picture went: the host's VyxPixelImageWriteStatus, which
// callers that map causes to their own errors read.
struct [[nodiscard]] PictureWrite {
  int status = 0;  // VyxWriteOK
  bool ok() const;
  // "cannot write 'OUTPUT': why", when !ok().
  std::string error(const std::string& output) const;
};

// The profile's raster as PNG at `path`: four bytes a pixel, or three with
// `rgb`.
PictureWrite savePicture(const PLMImageProfile& profile, const std::string& path, bool rgb);

}  // namespace plm_toolkit

#endif
