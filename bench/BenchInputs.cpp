/*
 * Supplies benchmark inputs by set name, either as decoded pixels (memorySet) or as paths of image
 * files (fileSet). Pixels come through cachedImage, which paints a made image or decodes a file.
 * Paths point at existing photographs where the format fits, otherwise at copies encoded into the
 * scratch folder. The two sides call each other: a file copy is encoded from a memory set, and the
 * via_jpeg memory set is decoded from such a copy. Results stay in function-local static maps,
 * filled without locking, so the references handed out last until exit and calls belong on one
 * thread.
 */
#include "BenchInputs.h"

#include <jpeglib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>

#include "VyxString.h"

namespace plm_bench {

namespace {

constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;
constexpr unsigned char kOpaque = 255;
constexpr unsigned char kTransparent = 0;
// The made images have the size of the 12-megapixel photographs.
constexpr int kMadeWidth = 4000;
constexpr int kMadeHeight = 3000;
constexpr int kKodakImages = 24;
constexpr int kJpegQuality = 90;

bool isFolder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Owns one temporary folder for as long as the object lives. The path stays empty when the folder
// could not be made, and the destructor then removes nothing.
class ScratchFolder {
 public:
  ScratchFolder() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset. mkdtemp replaces the six X characters in place, so the
    // pattern must be a writable string and holds the real path afterwards.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/plmimage-bench-XXXXXX";
    if (mkdtemp(&pattern[0])) _path = pattern;
  }
  ~ScratchFolder() {
    // With an error code, a failed removal is reported there instead of being thrown out of the
    // destructor.
    std::error_code ignored;
    if (!_path.empty()) std::filesystem::remove_all(_path, ignored);
  }
  const std::string& path() const { return _path; }

 private:
  std::string _path;
};

// White, with a few flat-coloured shapes: a garment-like block, a box, a
// round label and a few thin dark bars, as a catalogue photograph of a
// product cut out on white would have after posterisation.
std::unique_ptr<LoadedImage> makeProductShot() {
  const int width = kMadeWidth;
  const int height = kMadeHeight;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[static_cast<size_t>(width) * height * kRgbBytes]);
  std::memset(bytes.get(), 255, static_cast<size_t>(width) * height * kRgbBytes);
  // There is no bounds check here: each shape below has to stay inside 4000 x 3000. Later shapes
  // paint over earlier ones, so the order of the loops decides what is visible.
  auto paint = [&](int x, int y, const unsigned char* colour) {
    std::memcpy(&bytes[(static_cast<size_t>(y) * width + x) * kRgbBytes], colour, kRgbBytes);
  };
  const unsigned char garment[] = {178, 34, 52};
  const unsigned char collar[] = {240, 240, 235};
  const unsigned char box[] = {30, 70, 160};
  const unsigned char label[] = {250, 200, 20};
  const unsigned char bar[] = {35, 35, 35};
  for (int y = 400; y < 2700; ++y) {
    // Rows 400 to 1099 span x 100 to 2299, rows 1100 to 2699 only x 550 to 1849.
    const int halfWidth = y < 1100 ? 1100 : 650;  // sleeves above, body below
    for (int x = 1200 - halfWidth; x < 1200 + halfWidth; ++x) paint(x, y, garment);
  }
  for (int y = 400; y < 560; ++y)
    for (int x = 1000; x < 1400; ++x) paint(x, y, collar);
  for (int y = 900; y < 2600; ++y)
    for (int x = 2500; x < 3700; ++x) paint(x, y, box);
  for (int y = 1300; y < 1900; ++y)
    for (int x = 2800; x < 3400; ++x) {
      // The loops cover the square around centre (3100, 1600); the squared-distance test keeps the
      // disc of radius 300 without a square root.
      const int dx = x - 3100;
      const int dy = y - 1600;
      if (dx * dx + dy * dy < 300 * 300) paint(x, y, label);
    }
  // Bars are 30 rows high and start 70 apart, leaving gaps of 40. The last covers rows 2450 to
  // 2479, still inside the box, which ends at row 2599.
  for (int bars = 0; bars < 6; ++bars)
    for (int y = 2100 + bars * 70; y < 2130 + bars * 70; ++y)
      for (int x = 2650; x < 3550; ++x) paint(x, y, bar);
  return std::unique_ptr<LoadedImage>(new LoadedImage(std::move(bytes), width, height, kRgbBytes));
}

// The product shot cut out: its white ground transparent, as an RGBA PNG
// from a shop's image editor would have it; the strip read declines such a
// picture, which is read whole.
std::unique_ptr<LoadedImage> makeCutout() {
  const std::unique_ptr<LoadedImage> shot = makeProductShot();
  const size_t pixels = static_cast<size_t>(shot->pixels());
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[pixels * kRgbaBytes]);
  // The top left pixel stands for the ground colour. This works because the shapes begin at row
  // 400 and leave that corner white; a shape painted there would make its own colour transparent
  // instead.
  const unsigned char* ground = shot->bytes();
  for (size_t i = 0; i < pixels; ++i) {
    const unsigned char* rgb = shot->bytes() + i * kRgbBytes;
    std::memcpy(&bytes[i * kRgbaBytes], rgb, kRgbBytes);
    // The comparison is exact, so the near-white collar (240, 240, 235) stays opaque. Transparent
    // pixels keep their white RGB values.
    bytes[i * kRgbaBytes + kRgbBytes] = std::memcmp(rgb, ground, kRgbBytes) == 0 ? kTransparent : kOpaque;
  }
  return std::unique_ptr<LoadedImage>(new LoadedImage(std::move(bytes), shot->width(), shot->height(), kRgbaBytes));
}

// The fixed seed gives the same picture on each run, so timings can be compared. Pixels are drawn
// independently of one another, so a colour can occur more than once.
std::unique_ptr<LoadedImage> makeNoise() {
  const size_t size = static_cast<size_t>(kMadeWidth) * kMadeHeight * kRgbBytes;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
  std::mt19937_64 random(12345);
  for (size_t i = 0; i < size; i += sizeof(uint64_t)) {
    const uint64_t word = random();
    // The last copy is cut to the bytes left. At 36,000,000 bytes the size is a multiple of 8 and
    // nothing is cut, but another image size could need it.
    std::memcpy(&bytes[i], &word, std::min(sizeof word, size - i));
  }
  return std::unique_ptr<LoadedImage>(new LoadedImage(std::move(bytes), kMadeWidth, kMadeHeight, kRgbBytes));
}

bool writePng(const LoadedImage& image, const std::string& path) {
  return image.image()->WriteToFile(VyxString("PNG"), VyxString(path.c_str())) == VyxWriteOK;
}

// Takes packed RGB images only: the row step and the colour space are fixed at three bytes per
// pixel. False means that the file could not be opened or closed; a fatal error inside libjpeg
// goes to its standard handler, which ends the process.
bool writeJpeg(const LoadedImage& image, const std::string& path) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (!file) return false;
  jpeg_compress_struct compressor;
  jpeg_error_mgr errors;
  compressor.err = jpeg_std_error(&errors);
  jpeg_create_compress(&compressor);
  jpeg_stdio_dest(&compressor, file);
  compressor.image_width = static_cast<JDIMENSION>(image.width());
  compressor.image_height = static_cast<JDIMENSION>(image.height());
  compressor.input_components = kRgbBytes;
  compressor.in_color_space = JCS_RGB;
  jpeg_set_defaults(&compressor);
  jpeg_set_quality(&compressor, kJpegQuality, TRUE);
  jpeg_start_compress(&compressor, TRUE);
  // jpeg_write_scanlines advances next_scanline, which both ends the loop and selects the next
  // row.
  while (compressor.next_scanline < compressor.image_height) {
    JSAMPROW row =
        const_cast<JSAMPROW>(image.bytes() + static_cast<size_t>(compressor.next_scanline) * image.width() * kRgbBytes);
    jpeg_write_scanlines(&compressor, &row, 1);
  }
  jpeg_finish_compress(&compressor);
  jpeg_destroy_compress(&compressor);
  // Closing flushes the last buffered bytes, so a full disk may show only here.
  return std::fclose(file) == 0;
}

std::string kodakPath(int number) {
  char name[32];
  std::snprintf(name, sizeof name, "/kodak/kodim%02d.png", number);
  return photosFolder() + name;
}

// Where each photograph set comes from, relative to the photographs folder.
const std::map<std::string, std::string>& singlePhotographs() {
  static const std::map<std::string, std::string> photographs = {
      {"flower_3MP", "/imagecompression_info/flower_foveon.png"},
      {"phone_12MP", "/exif_samples/42_IndexError.jpg"},
      {"mosaic_12MP", "/derived/mosaic_4000x3000.jpg"},
  };
  return photographs;
}

// Every image decoded or made so far, by path or by name.
std::map<std::string, std::unique_ptr<LoadedImage>>& imageCache() {
  static std::map<std::string, std::unique_ptr<LoadedImage>> cache;
  return cache;
}

// The key is one of three made-image names or else a file path. A failed decode is stored as null
// too, so the file is not tried again. The cache owns the image, and the returned pointer stays
// valid as the map grows.
const LoadedImage* cachedImage(const std::string& key) {
  auto& cache = imageCache();
  auto found = cache.find(key);
  if (found != cache.end()) return found->second.get();
  std::unique_ptr<LoadedImage> image;
  if (key == "product_shot_12MP") {
    image = makeProductShot();
  } else if (key == "noise_12MP") {
    image = makeNoise();
  } else if (key == "cutout_12MP") {
    image = makeCutout();
  } else {
    image = decodeFile(key);
  }
  const LoadedImage* result = image.get();
  cache[key] = std::move(image);
  return result;
}

// The file that a single-image set is read from.
std::string sourceOf(const std::string& set) {
  auto photograph = singlePhotographs().find(set);
  // A name that is not a photograph comes back unchanged, which is what lets cachedImage recognise
  // the made images.
  return photograph != singlePhotographs().end() ? photosFolder() + photograph->second : set;
}

}  // namespace

// `_image` is set over the buffer that `_bytes` owns, hence the instruction never to deallocate
// it. `_bytes` is declared before `_image` in the class and so outlives it on destruction; keep
// that order.
LoadedImage::LoadedImage(std::unique_ptr<unsigned char[]> bytes, int width, int height, int bytesPerPixel)
    : _bytes(std::move(bytes)),
      _width(width),
      _height(height),
      _bytesPerPixel(bytesPerPixel),
      _image(new VyxPixelImage(0, 0, VyxPixelImageFormatRGB)) {
  _image->Modify(width, height, bytesPerPixel == 4 ? VyxPixelImageFormatRGBA : VyxPixelImageFormatRGB, _bytes.get(),
                 VyxDeallocatePixelsNever);
}

// The environment variable wins over the built-in folder unless it is empty. The folder is looked
// up again on each call, not cached.
std::string photosFolder() {
  const char* override = std::getenv("PLM_BENCH_DATA_DIR");
  const std::string folder = std::string(override && *override ? override : PLM_SHARED_DATA_DIR) + "/photos";
  return isFolder(folder) ? folder : std::string();
}

std::vector<std::string> memorySetNames() {
  std::vector<std::string> names;
  if (!photosFolder().empty()) names = {"kodak_24x0.4MP", "flower_3MP", "phone_12MP", "mosaic_12MP"};
  names.push_back("product_shot_12MP");
  names.push_back("product_shot_12MP_via_jpeg");
  names.push_back("noise_12MP");
  return names;
}

std::vector<std::string> fileSetNames() {
  std::vector<std::string> names;
  if (!photosFolder().empty()) {
    names = {"kodak_24x0.4MP.png", "flower_3MP.png", "phone_12MP.jpg", "mosaic_12MP.jpg", "mosaic_12MP.png"};
  }
  names.push_back("product_shot_12MP.png");
  names.push_back("product_shot_12MP.jpg");
  names.push_back("cutout_12MP.png");
  return names;
}

// The via_jpeg set calls fileSet, which calls back here for product_shot_12MP. That name needs no
// file, so the recursion ends there. References to stored sets survive the nested insertion
// because std::map does not move its elements.
const std::vector<const LoadedImage*>& memorySet(const std::string& name) {
  static std::map<std::string, std::vector<const LoadedImage*>> sets;
  auto found = sets.find(name);
  if (found != sets.end()) return found->second;
  std::vector<const LoadedImage*> images;
  if (name == "kodak_24x0.4MP") {
    for (int number = 1; number <= kKodakImages; ++number) images.push_back(cachedImage(kodakPath(number)));
  } else if (name == "product_shot_12MP_via_jpeg") {
    // The flat shot after a round trip through JPEG: compression noise
    // breaks the flat colours up, as in a real catalogue file.
    const std::vector<std::string>& jpeg = fileSet("product_shot_12MP.jpg");
    if (!jpeg.empty()) images.push_back(cachedImage(jpeg[0]));
  } else {
    images.push_back(cachedImage(sourceOf(name)));
  }
  for (const LoadedImage* image : images) {
    if (!image) images.clear();
  }
  return sets[name] = images;
}

// A file set is "<memory set>.<format>": the photographs themselves where
// they are in that format, otherwise a copy written into the scratch folder.
const std::vector<std::string>& fileSet(const std::string& name) {
  static std::map<std::string, std::vector<std::string>> sets;
  auto found = sets.find(name);
  if (found != sets.end()) return found->second;
  // The last dot separates the format, since set names may contain dots themselves:
  // "kodak_24x0.4MP.png" splits into "kodak_24x0.4MP" and "png".
  const std::string memoryName = name.substr(0, name.rfind('.'));
  const std::string format = name.substr(name.rfind('.') + 1);
  std::vector<std::string> paths;
  if (memoryName == "kodak_24x0.4MP") {
    for (int number = 1; number <= kKodakImages; ++number) paths.push_back(kodakPath(number));
  } else if (sourceOf(memoryName).size() > format.size() &&
             sourceOf(memoryName).compare(sourceOf(memoryName).size() - format.size(), format.size(), format) == 0) {
    paths.push_back(sourceOf(memoryName));
  } else {
    const std::vector<const LoadedImage*>& images = memorySet(memoryName);
    const std::string path = scratchFolder() + "/" + name;
    // A format other than "png" is written as JPEG. On failure the set stays empty, and that
    // result is cached as well.
    const bool written =
        !images.empty() && (format == "png" ? writePng(*images[0], path) : writeJpeg(*images[0], path));
    if (written) {
      paths.push_back(path);
    } else {
      std::fprintf(stderr, "plmimage_bench: cannot write %s\n", path.c_str());
    }
  }
  return sets[name] = paths;
}

int64_t pixelsOf(const std::vector<const LoadedImage*>& images) {
  int64_t pixels = 0;
  for (const LoadedImage* image : images) pixels += image->pixels();
  return pixels;
}

// Opens each file to learn its size, once per set name. Files that cannot be read add nothing to
// the total.
int64_t pixelsOfFileSet(const std::string& name) {
  static std::map<std::string, int64_t> pixels;
  auto found = pixels.find(name);
  if (found != pixels.end()) return found->second;
  int64_t total = 0;
  for (const std::string& path : fileSet(name)) {
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0);
    if (!image) continue;
    int width = 0;
    int height = 0;
    image->GetSize(width, height);
    // Widening before the multiplication keeps the product from overflowing int.
    total += int64_t{width} * height;
    image->Release();
  }
  return pixels[name] = total;
}

std::unique_ptr<LoadedImage> decodeFile(const std::string& path) {
  VyxString reason("");
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0, &reason);
  if (!image) {
    std::fprintf(stderr, "plmimage_bench: cannot read %s\n", path.c_str());
    return nullptr;
  }
  int width = 0;
  int height = 0;
  image->GetSize(width, height);
  // Assumes whole bytes per pixel and rows without padding: 24 bits give 3 bytes, so a 4000 x 3000
  // image takes 36,000,000.
  const int bytesPerPixel = image->GetBitsPerPixel() / 8;
  const size_t size = static_cast<size_t>(width) * height * bytesPerPixel;
  std::unique_ptr<unsigned char[]> bytes(new unsigned char[size]);
  // The pixels have to be copied out before Release gives up the image they are read from.
  std::memcpy(bytes.get(), image->GetPixels(), size);
  image->Release();
  return std::unique_ptr<LoadedImage>(new LoadedImage(std::move(bytes), width, height, bytesPerPixel));
}

const std::string& scratchFolder() {
  // Made on the first call and destroyed at normal exit, which is when the files written there are
  // removed.
  static const ScratchFolder folder;
  return folder.path();
}

}  // namespace plm_bench
