#include "ColourAnalyser.h"

#include <vector>

#include "ImageFile.h"
#include "StreamedIndexing.h"
#include "VyxConvertFloatRGBToFloatHSV.h"
#include "VyxString.h"

namespace plm_toolkit {

namespace {

constexpr int kRunSucceeded = 0;
constexpr int kRgbBytes = 3;
constexpr int kRgbaBytes = 4;
constexpr const char* kCannotIndexReason = "not an RGB image below 2 GiB of pixels";
constexpr const char* kBadPixelsReason = "pixels must be RGB or RGBA bytes of a non-negative size";

// Smaller pictures are decoded whole: starting a thread to decode a small
// picture beside the counting costs more than the overlap gains (a batch of
// 240 x 180 product shots took two to ten times as long in strips). A
// quarter of a megapixel is a megabyte decoded, and a few milliseconds.
constexpr unsigned long long kStripsFromPixels = 256 * 1024;

bool smallPicture(const std::string& path) {
  const unsigned long long pixels = VyxPixelImage::ClaimedPixelsOfFile(VyxString(path.c_str()));
  return pixels > 0 && pixels < kStripsFromPixels;
}

// Counts `pixels` pixels of the first pixel's colour for every record whose
// box holds it, as the run would have had it visited them. Runs add to the
// counts they find, so this goes before the run and the merge and sort see
// these pixels like any other.
void countFirstColourPixels(PLMImageIndexing& indexer, const unsigned char* first, int pixels) {
  float h = 0, s = 0, v = 0;
  VyxConvertFloatRGBToFloatHSV(static_cast<float>(first[0]) / 255.0f, static_cast<float>(first[1]) / 255.0f,
                               static_cast<float>(first[2]) / 255.0f, &h, &s, &v);
  int count = 0;
  PLMReferenceColor* records = indexer.getColorArray(count);
  for (int i = 0; i < count; ++i) {
    if (records[i].checkColorHSVDistance(h, s, v)) records[i].Count += pixels;
  }
}

}  // namespace

ColourAnalyser::ColourAnalyser(BackgroundOptions background) : _background(background) {
  _table = colourTableOf(_pristine);
  rememberSwatches();
}

bool ColourAnalyser::useTable(const ColourTable& table, std::string& error) {
  if (!installColourTable(table, _pristine, error)) return false;
  _table = table;
  rememberSwatches();
  return true;
}

void ColourAnalyser::rememberSwatches() {
  _swatches.clear();
  for (const ColourBox& box : _table) {
    if (swatchOf(box.name)) continue;
    const ColourBox* shown = representativeBox(_table, box.name);
    _swatches.emplace_back(box.name, hsvToRgb(shown->h, shown->s, shown->v));
  }
}

std::optional<Rgb8> ColourAnalyser::swatchOf(const std::string& name) const {
  for (const auto& swatch : _swatches)
    if (swatch.first == name) return swatch.second;
  return std::nullopt;
}

ColourAnalysis ColourAnalyser::analyseOpened(VyxPixelImagePtr image, const std::string& label,
                                             const std::string& reason, const DecodedImageObserver& observer) {
  if (!image) {
    ColourAnalysis result;
    result.mode = _background.mode;
    result.error = cannotReadImageMessage(label, reason);
    return result;
  }
  if (observer) observer(*image);
  ColourAnalysis result = analyseImage(*image);
  if (!result.ok) result.error = cannotReadImageMessage(label, result.error);
  return result;
}

ColourAnalysis ColourAnalyser::analyseFile(const std::string& path, const DecodedImageObserver& observer) {
  std::string reason;
  // The library's rule alone needs no pre-pass: count while decoding, unless
  // the caller wants to see the whole image or the picture is small.
  if (countsInStrips() && !observer && !smallPicture(path)) {
    _indexer = _pristine;
    ColourAnalysis result;
    switch (finishStrips(indexFileInStrips(path, _indexer, reason), result)) {
      case StreamedIndexing::kIndexed:
        return result;
      case StreamedIndexing::kFailed:
        return analyseOpened(nullptr, path, reason, observer);
      case StreamedIndexing::kNotStreamable:
        break;
    }
  }
  return analyseOpened(openImageFile(path, reason), path, reason, observer);
}

StreamedIndexing ColourAnalyser::finishStrips(StreamedIndexing outcome, ColourAnalysis& result) {
  if (outcome != StreamedIndexing::kIndexed) return outcome;
  result = ColourAnalysis();
  result.mode = _background.mode;
  collectResults(result);
  return outcome;
}

StreamedIndexing ColourAnalyser::analyseStrips(const StripRead& read, ColourAnalysis& result, std::string& reason) {
  if (!countsInStrips()) return StreamedIndexing::kNotStreamable;
  _indexer = _pristine;
  return finishStrips(indexStripsOf(read, _indexer, reason), result);
}

bool ColourAnalyser::worthStrips(int width, int height) {
  return static_cast<unsigned long long>(width) * static_cast<unsigned long long>(height) >= kStripsFromPixels;
}

ColourAnalysis ColourAnalyser::analyseEncoded(const unsigned char* bytes, size_t size, const std::string& label,
                                              const DecodedImageObserver& observer) {
  VyxString failure;
  VyxPixelImagePtr image(VyxPixelImage::CreateFromMemory(bytes, size, &failure));
  const std::string reason = image ? std::string() : std::string(failure.ConvertToChar());
  return analyseOpened(std::move(image), label, reason, observer);
}

ColourAnalysis ColourAnalyser::analyseImage(VyxPixelImage& image) {
  ColourAnalysis result;
  result.mode = _background.mode;
  _indexer = _pristine;
  int width = 0, height = 0;
  image.GetSize(width, height);
  const int bytesPerPixel = image.GetBitsPerPixel() / 8;
  unsigned char* pixels = image.GetPixels();
  PrepassResult prepass;
  if (pixels && (bytesPerPixel == kRgbBytes || bytesPerPixel == kRgbaBytes)) {
    prepass = applyBackgroundPrepass(pixels, width, height, bytesPerPixel, _background);
    if (prepass.firstColourPixels > 0)
      countFirstColourPixels(_indexer, pixels, static_cast<int>(prepass.firstColourPixels));
  }
  if (_indexer.runColorIndexing(&image) != kRunSucceeded) {
    result.error = kCannotIndexReason;
    return result;
  }
  _indexer._NbProcessedPixels += static_cast<int>(prepass.firstColourPixels);

  collectResults(result);
  return result;
}

void ColourAnalyser::collectResults(ColourAnalysis& result) {
  VyxListValVyxUnicodeString names;
  VyxListValVyxUnicodeString percentages;
  _indexer.getMainColors(names, percentages);
  for (int i = 0; i < names.Size(); ++i) {
    MainColour colour;
    colour.name = names[i].ConvertToChar();
    // Only "unknown" comes without a percentage, and it comes last.
    if (i < percentages.Size()) {
      const Outcome<int> share = shareOfText(percentages[i].ConvertToChar());
      if (!share) {
        result = ColourAnalysis();
        result.mode = _background.mode;
        result.error = "the library's " + share.error() + " for '" + colour.name + "'";
        return;
      }
      colour.percent = share.value();
      colour.swatch = swatchOf(colour.name);
    }
    result.colours.push_back(std::move(colour));
  }
  result.pixels = _indexer._NbPixels;
  result.processedPixels = _indexer._NbProcessedPixels;
  result.backgroundPixels = result.pixels - result.processedPixels;
  result.ok = true;
}

ColourAnalysis ColourAnalyser::analysePixels(const unsigned char* pixels, int width, int height, int bytesPerPixel) {
  ColourAnalysis refused;
  refused.mode = _background.mode;
  if (width < 0 || height < 0 || (bytesPerPixel != kRgbBytes && bytesPerPixel != kRgbaBytes) ||
      (!pixels && width > 0 && height > 0)) {
    refused.error = kBadPixelsReason;
    return refused;
  }
  const size_t size = static_cast<size_t>(width) * static_cast<size_t>(height) * static_cast<size_t>(bytesPerPixel);
  // Only painting needs a copy; the library itself reads the pixels only.
  std::vector<unsigned char> copy;
  unsigned char* bytes = const_cast<unsigned char*>(pixels);
  if (_background.mode != BackgroundMode::kFirst || bytesPerPixel == kRgbaBytes) {
    copy.assign(pixels, pixels + size);
    bytes = copy.data();
  }
  VyxPixelImage image(0, 0, VyxPixelImageFormatRGB);
  const VyxPixelImageFormat format = bytesPerPixel == kRgbaBytes ? VyxPixelImageFormatRGBA : VyxPixelImageFormatRGB;
  if (image.Modify(width, height, format, bytes, VyxDeallocatePixelsNever) != 0) {
    refused.error = kBadPixelsReason;
    return refused;
  }
  return analyseImage(image);
}

}  // namespace plm_toolkit
