// The images the benchmarks run on, each loaded or made on first use and
// kept for the rest of the run:
//
// - photographs of the shared data folder (PLM_BENCH_DATA_DIR overrides
//   where it is); the sets made of them are not offered when it is absent;
// - a flat-colour product shot on white and a noise image (every pixel a new
//   colour), made here;
// - files for the file variants: the photographs as they are, and PNG or
//   JPEG copies of the made images and of the 12-megapixel mosaic, written
//   into a temporary folder that is removed at exit.
#ifndef PLM_BENCH_BENCH_INPUTS_H
#define PLM_BENCH_BENCH_INPUTS_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "VyxPixelImage.h"

namespace plm_bench {

// A decoded image; benchmarks read it and never change it.
class LoadedImage {
 public:
  LoadedImage(std::unique_ptr<unsigned char[]> bytes, int width, int height, int bytesPerPixel);

  // A local image over the bytes, for the library's in-memory run.
  VyxPixelImage* image() const { return _image.get(); }
  const unsigned char* bytes() const { return _bytes.get(); }
  int width() const { return _width; }
  int height() const { return _height; }
  int bytesPerPixel() const { return _bytesPerPixel; }
  int64_t pixels() const { return int64_t{_width} * _height; }

 private:
  std::unique_ptr<unsigned char[]> _bytes;
  int _width;
  int _height;
  int _bytesPerPixel;
  std::unique_ptr<VyxPixelImage> _image;
};

// The shared photographs folder, or "" when it is absent.
std::string photosFolder();

// Names of the sets that can be offered on this machine.
std::vector<std::string> memorySetNames();
std::vector<std::string> fileSetNames();

// The images (or files) of a set, made on first call. A set is what one
// benchmark iteration goes through: one image, or the 24 Kodak photographs.
const std::vector<const LoadedImage*>& memorySet(const std::string& name);
const std::vector<std::string>& fileSet(const std::string& name);
// Pixels of all images of a set together.
int64_t pixelsOf(const std::vector<const LoadedImage*>& images);
int64_t pixelsOfFileSet(const std::string& name);

// Reads a file through the host's pixel image; null, with a message on
// standard error, when it cannot be read.
std::unique_ptr<LoadedImage> decodeFile(const std::string& path);

// A folder for files the benchmarks write, removed at exit.
const std::string& scratchFolder();

}  // namespace plm_bench

#endif
