#include "ImageAnalysis.h"

#include <cerrno>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "ContentHash.h"
#include "OutlineDescriptor.h"
#include "PLMSignatureRefusal.h"
#include "SearchDescriptor.h"
#include "SignatureNumbers.h"
#include "StreamedIndexing.h"
#include "VyxPixelImage.h"
#include "VyxPixelStrips.h"
#include "VyxString.h"
#include "VyxUnicodeString.h"

namespace plm_catalogue {

namespace {

constexpr int kReservedOpenArgument = 0;
// drop2DSignatureKRV describes images read with four bytes a pixel only.
constexpr int kSectionBitsPerPixel = 32;
constexpr const char* kUnreadable = "cannot read the image";
// EXIF orientations 5 to 8 turn the picture a quarter: width and height swap.
constexpr int kFirstTurningOrientation = 5;
// Files up to this size are read whole, hashed and decoded from memory (a
// section picture, a product shot, a photograph's JPEG); larger ones that
// can be counted as they decode (a large PNG) are decoded as they are read.
constexpr std::size_t kHeldFileBytes = std::size_t(4) << 20;

}  // namespace

bool isMomentaryFailure(const std::string& reason) {
  if (reason.find("out of memory") != std::string::npos) return true;
  // A pixel limit other than the default was set for the run (--max-pixels);
  // the default's refusal, and the fixed file size limit's, are the file's.
  const std::string limit = "pixels (the limit is ";
  const std::size_t at = reason.find(limit);
  if (at != std::string::npos && reason.compare(0, 16, "image too large:") == 0)
    return std::strtoull(reason.c_str() + at + limit.size(), nullptr, 10) != VyxPixelImage::kDefaultMaxPixels;
  for (const int error : {EMFILE, ENFILE, ENOMEM, EAGAIN, EINTR, ENOBUFS})
    if (reason.find(std::strerror(error)) != std::string::npos) return true;
  return false;
}

ImageRecord ImageAnalyser::analyse(const FileStamp& file, const std::string& contentHash,
                                   std::int64_t colourSettingsKey, std::int64_t signatureParametersKey) {
  ImageRecord record = analyseOnce(file, contentHash, colourSettingsKey, signatureParametersKey);
  if (!record.error.empty() && isMomentaryFailure(record.error)) record.contentHash.clear();
  return record;
}

ImageRecord ImageAnalyser::analyseOnce(const FileStamp& file, const std::string& contentHash,
                                       std::int64_t colourSettingsKey, std::int64_t signatureParametersKey) {
  ImageRecord record = emptyRecord(file, colourSettingsKey, signatureParametersKey);
  record.contentHash = contentHash;
  VyxString reason;
  analyseOpened(
      VyxPixelImage::CreateFromFile(VyxString(file.path.c_str()), VyxReadOnly, kReservedOpenArgument, &reason), reason,
      record);
  return record;
}

FileAnalysis ImageAnalyser::analyseFile(const FileStamp& file, std::int64_t colourSettingsKey,
                                        std::int64_t signatureParametersKey, const std::string& storedHash) {
  FileAnalysis analysis = analyseFileOnce(file, colourSettingsKey, signatureParametersKey, storedHash);
  ImageRecord& record = analysis.record;
  if (!record.error.empty() && isMomentaryFailure(record.error)) record.contentHash.clear();
  return analysis;
}

FileAnalysis ImageAnalyser::analyseFileOnce(const FileStamp& file, std::int64_t colourSettingsKey,
                                            std::int64_t signatureParametersKey, const std::string& storedHash) {
  FileAnalysis analysis;
  analysis.record = emptyRecord(file, colourSettingsKey, signatureParametersKey);
  ImageRecord& record = analysis.record;
  VyxPixelStripLayout layout;
  if (file.size > static_cast<std::int64_t>(kHeldFileBytes) && _colours.countsInStrips() &&
      VyxReadImageStripLayout(VyxString(file.path.c_str()), layout) && inStrips(layout)) {
    // Large and counted as it decodes: read from the file, not held.
    if (!storedHash.empty()) {
      // The hash decides whether the picture is decoded at all.
      if (!contentHashOfFile(file.path, record.contentHash, record.error)) return analysis;
      if (record.contentHash == storedHash) {
        analysis.sameContent = true;
        return analysis;
      }
    }
    analyseStreamedFile(layout, record);
    return analysis;
  }
  std::vector<unsigned char> bytes;
  if (!readFileWithHash(file.path, bytes, record.contentHash, record.error)) return analysis;
  if (!storedHash.empty() && record.contentHash == storedHash) {
    analysis.sameContent = true;
    return analysis;
  }
  if (_colours.countsInStrips() && VyxReadImageStripLayoutFromMemory(bytes.data(), bytes.size(), layout) &&
      inStrips(layout)) {
    const plm_toolkit::StripRead read = [&bytes](VyxPixelStripSink& sink, VyxString* failure) {
      return VyxReadImageStripsFromMemory(bytes.data(), bytes.size(), sink, failure);
    };
    if (countInStrips(read, layout, record)) return analysis;
  }
  VyxString reason;
  // An empty file is refused by the file read, in its own words.
  VyxPixelImage* image = bytes.empty() ? VyxPixelImage::CreateFromFile(VyxString(file.path.c_str()), VyxReadOnly,
                                                                       kReservedOpenArgument, &reason)
                                       : VyxPixelImage::CreateFromMemory(bytes.data(), bytes.size(), &reason);
  // The encoded bytes are not needed beside the pixels.
  std::vector<unsigned char>().swap(bytes);
  analyseOpened(image, reason, record);
  return analysis;
}

bool ImageAnalyser::inStrips(const VyxPixelStripLayout& layout) {
  return plm_toolkit::streamableLayout(layout) && plm_toolkit::ColourAnalyser::worthStrips(layout.width, layout.height);
}

void ImageAnalyser::analyseStreamedFile(const VyxPixelStripLayout& layout, ImageRecord& record) {
  // The file's bytes are hashed as the decoder reads them, on its thread.
  class Hashing : public VyxFileBytesObserver {
   public:
    void FileBytes(const unsigned char* bytes, size_t size) override { hasher.add(bytes, size); }
    void FileEnd() override { whole = true; }
    ContentHasher hasher;
    bool whole = false;
  } hashing;
  const VyxString path(record.file.path.c_str());
  const plm_toolkit::StripRead read = [&path, &hashing](VyxPixelStripSink& sink, VyxString* failure) {
    return VyxReadImageStrips(path, sink, failure, &hashing);
  };
  const bool counted = countInStrips(read, layout, record);
  // Unless hashed before.
  if (record.contentHash.empty() && hashing.whole) record.contentHash = hashing.hasher.text();
  if (record.contentHash.empty()) {
    // The read stopped short of the end (the file could not be read, or
    // changed): the hash says why, as it would have before the decode.
    std::string error;
    if (!contentHashOfFile(record.file.path, record.contentHash, error)) {
      record = emptyRecord(record.file, record.colourSettingsKey, record.signatureParametersKey);
      record.error = error;
      return;
    }
  }
  if (!counted && record.error.empty()) {
    // Declined after all (the header said otherwise): read it whole.
    VyxString reason;
    analyseOpened(VyxPixelImage::CreateFromFile(path, VyxReadOnly, kReservedOpenArgument, &reason), reason, record);
  }
}

bool ImageAnalyser::countInStrips(const plm_toolkit::StripRead& read, const VyxPixelStripLayout& layout,
                                  ImageRecord& record) {
  ImageColourFacts colours;
  switch (_colours.countStrips(read, colours, record.error)) {
    case plm_toolkit::StreamedIndexing::kNotStreamable:
      record.error.clear();
      return false;
    case plm_toolkit::StreamedIndexing::kFailed:
      if (record.error.empty()) record.error = kUnreadable;
      return true;
    case plm_toolkit::StreamedIndexing::kIndexed:
      break;
  }
  // The size of the picture as shown: orientation 5 turns it.
  const bool turned = layout.orientation >= kFirstTurningOrientation;
  record.width = turned ? layout.height : layout.width;
  record.height = turned ? layout.width : layout.height;
  keepColours(colours, record);
  return true;
}

void ImageAnalyser::analyseOpened(VyxPixelImage* opened, const VyxString& reason, ImageRecord& record) {
  VyxPixelImagePtr image(opened);
  if (!image) {
    record.error = reason.ConvertToChar();
    if (record.error.empty()) record.error = kUnreadable;
    return;
  }
  image->GetSize(record.width, record.height);
  const SectionFacts section = describeSection(*image, record);
  ImageColourFacts colours;
  if (!_colours.count(*image, colours, record.error)) return;
  image.reset();
  keepColours(colours, record);
  if (section.signatureMade) {
    record.hasSignature = true;
    record.signatureText = section.signature.ConvertToChar();
    record.signatureValues = signatureFloats(record.signatureText);
  }
}

ImageAnalyser::SectionFacts ImageAnalyser::describeSection(VyxPixelImage& picture, ImageRecord& record) {
  SectionFacts facts;
  if (picture.GetBitsPerPixel() != kSectionBitsPerPixel) return facts;
  // The decoded section picture, as read: everything made from its shape is
  // made here, before the colour pre-pass paints it. A picture it cannot
  // describe (no dark pixel) simply has no descriptor, as it has no
  // signature.
  record.hasSearchDescriptor = plm_shapesearch::describeSectionImage(picture, record.searchDescriptor);
  if (record.hasSearchDescriptor) record.hasOutline = plm_shapesearch::describeOutlineImage(picture, record.outline);
  // The text drop2DSignatureKRV gives for the file, from this same decode.
  VyxUnicodeString refusal;
  facts.signatureMade = PLMSignatureOfImage(picture, facts.signature, refusal);
  return facts;
}

ImageRecord ImageAnalyser::emptyRecord(const FileStamp& file, std::int64_t colourSettingsKey,
                                       std::int64_t signatureParametersKey) {
  ImageRecord record;
  record.file = file;
  record.colourSettingsKey = colourSettingsKey;
  record.signatureParametersKey = signatureParametersKey;
  return record;
}

void ImageAnalyser::keepColours(ImageColourFacts& colours, ImageRecord& record) {
  record.mainColours = std::move(colours.mainColours);
  record.colourCounts = std::move(colours.colourCounts);
  record.pixels = colours.pixels;
  record.processedPixels = colours.processedPixels;
}

}  // namespace plm_catalogue
