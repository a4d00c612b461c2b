/*
 * Turns the analyser's findings about one image into the ImageColours that the printers take, and
 * teaches a library indexer a colour from sample files. For each image an observer is made first,
 * the analysis calls it with the decoded pixels, and resultOf then collects the counts and the
 * thumbnail.
 */
#include "ColoursIndexing.h"

#include "ImageFile.h"
#include "VyxPixelImage.h"

namespace plm_cli {

std::string cannotReadMessage(const std::string& path, const std::string& reason) {
  return plm_toolkit::cannotReadImageMessage(path, reason);
}

plm_toolkit::ColourAnalyser::DecodedImageObserver ColoursIndexer::thumbnailMaker() {
  // Cleared for every image, so one that cannot be decoded does not show the preview of the image
  // before it.
  _thumbnail = Thumbnail();
  if (!_thumbnails) return nullptr;
  return [this](VyxPixelImage& image) {
    int width = 0, height = 0;
    image.GetSize(width, height);
    // Bits become bytes per pixel: 24 gives 3.
    _thumbnail = makeThumbnail(image.GetPixels(), width, height, image.GetBitsPerPixel() / 8);
  };
}

ImageColours ColoursIndexer::resultOf(const std::string& path, const plm_toolkit::ColourAnalysis& analysis) {
  ImageColours result;
  result.path = path;
  // Moved before the failure test, so an analysis that failed after decoding still keeps its
  // preview.
  result.thumbnail = std::move(_thumbnail);
  result.background = plm_toolkit::backgroundModeName(analysis.mode);
  if (!analysis.ok) {
    result.error = analysis.error;
    return result;
  }
  result.colours = analysis.colours;
  result.processedPixels = analysis.processedPixels;
  result.pixels = analysis.pixels;
  result.backgroundPixels = analysis.backgroundPixels;
  result.ok = true;
  return result;
}

ImageColours ColoursIndexer::indexFile(const std::string& path) {
  const auto observer = thumbnailMaker();
  return resultOf(path, _analyser.analyseFile(path, observer));
}

ImageColours ColoursIndexer::indexBytes(const std::string& label, const std::vector<unsigned char>& bytes) {
  const auto observer = thumbnailMaker();
  return resultOf(label, _analyser.analyseEncoded(bytes.data(), bytes.size(), label, observer));
}

const PLMReferenceColor* firstRecordNamed(PLMImageIndexing& indexer, const std::string& name) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  for (int i = 0; i < count; ++i) {
    // Compares exactly, case included; the pointer leads into the indexer's own records, not to a
    // copy.
    if (records[i].Name == name.c_str()) return &records[i];
  }
  return nullptr;
}

LearnOutcome learnColourFromSamples(PLMImageIndexing& indexer, const std::string& name,
                                    const std::vector<std::string>& samples) {
  LearnOutcome outcome;
  outcome.nameKnown = firstRecordNamed(indexer, name) != nullptr;
  // Returns before any sample is opened.
  if (!outcome.nameKnown) return outcome;
  const VyxUnicodeString colourName(name.c_str());
  for (const std::string& sample : samples) {
    // The library would only print a bare message for an unreadable sample;
    // opening it here first gives the reason.
    std::string reason;
    if (!plm_toolkit::openImageFile(sample, reason)) {
      outcome.failures.push_back(cannotReadMessage(sample, reason));
      continue;
    }
    // Every sample goes to the same indexer, so the box widens from one to the next.
    indexer.getHSVThreshold(colourName, VyxUnicodeString(sample.c_str()));
  }
  return outcome;
}

}  // namespace plm_cli
