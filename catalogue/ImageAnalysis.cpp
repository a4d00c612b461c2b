#include "ImageAnalysis.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "SearchDescriptor.h"
#include "SignatureNumbers.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPixelImage.h"
#include "VyxString.h"
#include "VyxUnicodeString.h"

namespace plm_catalogue {

namespace {

constexpr int kReservedOpenArgument = 0;
// drop2DSignatureKRV describes images read with four bytes a pixel only.
constexpr int kSectionBitsPerPixel = 32;

struct ReleaseImage {
  void operator()(VyxPixelImage* image) const { image->Release(); }
};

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
  ImageRecord record;
  record.file = file;
  record.contentHash = contentHash;
  record.colourSettingsKey = colourSettingsKey;
  record.signatureParametersKey = signatureParametersKey;

  VyxString reason;
  std::unique_ptr<VyxPixelImage, ReleaseImage> image(
      VyxPixelImage::CreateFromFile(VyxString(file.path.c_str()), VyxReadOnly, kReservedOpenArgument, &reason));
  if (!image) {
    record.error = reason.ConvertToChar();
    if (record.error.empty()) record.error = "cannot read the image";
    return record;
  }
  image->GetSize(record.width, record.height);
  const bool section = image->GetBitsPerPixel() == kSectionBitsPerPixel;

  if (section) {
    // From the pixels as read, before anything counts them; a picture it
    // cannot describe (no dark pixel) simply has none, as it has no signature.
    record.hasSearchDescriptor = plm_shapesearch::describeSectionImage(*image, record.searchDescriptor);
  }
  ImageColourFacts colours;
  if (!_colours.count(*image, colours, record.error)) return record;
  image.reset();
  record.mainColours = std::move(colours.mainColours);
  record.colourCounts = std::move(colours.colourCounts);
  record.pixels = colours.pixels;
  record.processedPixels = colours.processedPixels;

  if (section) {
    // The library reads the file itself: the text is exactly its own.
    VyxListValVyxUnicodeString labels;
    VyxListValVyxUnicodeString signatures;
    _profile.drop2DSignatureKRV(VyxUnicodeString(file.path.c_str()), VyxUnicodeString(""), VyxUnicodeString(""), labels,
                                signatures);
    if (signatures.Size() == 1) {
      record.hasSignature = true;
      record.signatureText = signatures[0].ConvertToChar();
      record.signatureValues = signatureFloats(record.signatureText);
    }
  }
  return record;
}

}  // namespace plm_catalogue
