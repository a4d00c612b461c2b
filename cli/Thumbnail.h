// Small previews of images for the colour report: scaled down by averaging
// the pixels each preview pixel covers, encoded as PNG in memory and
// carried in the page as a data: URI, so the report is one file.
#ifndef PLM_CLI_THUMBNAIL_H
#define PLM_CLI_THUMBNAIL_H

#include <string>
#include <vector>

namespace plm_cli {

constexpr int kThumbnailSide = 120;  // the longer side of a preview, in pixels

struct Thumbnail {
  int width = 0;
  int height = 0;
  std::string dataUri;  // "data:image/png;base64,...", empty when encoding failed
};

// `pixels`: width x height, 3 (RGB) or 4 (RGBA) bytes each. Images smaller
// than the preview keep their size.
Thumbnail makeThumbnail(const unsigned char* pixels, int width, int height, int bytesPerPixel,
                        int side = kThumbnailSide);

// The same preview as PNG bytes (empty when encoding failed), its size in
// `thumbnail` (whose dataUri stays empty).
std::vector<unsigned char> makeThumbnailPng(const unsigned char* pixels, int width, int height, int bytesPerPixel,
                                            int side, Thumbnail& thumbnail);

std::string base64(const std::vector<unsigned char>& bytes);

}  // namespace plm_cli

#endif
