#include "ColoursIndexing.h"

#include "VyxPixelImage.h"
#include "VyxString.h"

namespace plm_cli {

namespace {

constexpr int kRunSucceeded = 0;
constexpr int kReservedOpenArgument = 0;
constexpr const char* kCannotIndexReason = "not an RGB image below 2 GiB of pixels";

// Opens the file; on failure, `reason` says why.
VyxPixelImage* openImage(const std::string& path, std::string& reason) {
  VyxString failure;
  VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly,
                                                       kReservedOpenArgument, &failure);
  if (!image) reason = failure.ConvertToChar();
  return image;
}

}  // namespace

std::string cannotReadMessage(const std::string& path, const std::string& reason) {
  return "cannot read image '" + path + "': " + reason;
}

namespace {

// Indexes an image that opened, or names why it did not; releases it.
ImageColours indexOpenedImage(PLMImageIndexing& indexer, const std::string& path, VyxPixelImage* image,
                              const std::string& reason) {
  ImageColours result;
  result.path = path;
  if (!image) {
    result.error = cannotReadMessage(path, reason);
    return result;
  }
  const int status = indexer.runColorIndexing(image);
  image->Release();
  if (status != kRunSucceeded) {
    result.error = cannotReadMessage(path, kCannotIndexReason);
    return result;
  }
  VyxListValVyxUnicodeString names;
  VyxListValVyxUnicodeString percentages;
  indexer.getMainColors(names, percentages);
  for (int i = 0; i < names.Size(); ++i) {
    MainColour colour;
    colour.name = names[i].ConvertToChar();
    // Only "unknown" comes without a percentage, and it comes last.
    if (i < percentages.Size()) colour.percentage = percentages[i].ConvertToChar();
    result.colours.push_back(colour);
  }
  result.processedPixels = indexer._NbProcessedPixels;
  result.pixels = indexer._NbPixels;
  result.ok = true;
  return result;
}

}  // namespace

ImageColours indexImageFile(PLMImageIndexing& indexer, const std::string& path) {
  std::string reason;
  VyxPixelImage* image = openImage(path, reason);
  return indexOpenedImage(indexer, path, image, reason);
}

ImageColours indexImageBytes(PLMImageIndexing& indexer, const std::string& label,
                             const std::vector<unsigned char>& bytes) {
  VyxString failure;
  VyxPixelImage* image = VyxPixelImage::CreateFromMemory(bytes.data(), bytes.size(), &failure);
  return indexOpenedImage(indexer, label, image, image ? std::string() : std::string(failure.ConvertToChar()));
}

const PLMReferenceColor* firstRecordNamed(PLMImageIndexing& indexer, const std::string& name) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  for (int i = 0; i < count; ++i) {
    if (records[i].Name == name.c_str()) return &records[i];
  }
  return nullptr;
}

LearnOutcome learnColourFromSamples(PLMImageIndexing& indexer, const std::string& name,
                                    const std::vector<std::string>& samples) {
  LearnOutcome outcome;
  outcome.nameKnown = firstRecordNamed(indexer, name) != nullptr;
  if (!outcome.nameKnown) return outcome;
  const VyxUnicodeString colourName(name.c_str());
  for (const std::string& sample : samples) {
    // The library would only print a bare message for an unreadable sample;
    // opening it here first gives the reason.
    std::string reason;
    VyxPixelImage* image = openImage(sample, reason);
    if (!image) {
      outcome.failures.push_back(cannotReadMessage(sample, reason));
      continue;
    }
    image->Release();
    indexer.getHSVThreshold(colourName, VyxUnicodeString(sample.c_str()));
  }
  return outcome;
}

}  // namespace plm_cli
