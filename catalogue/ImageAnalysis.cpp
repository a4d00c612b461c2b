#include "ImageAnalysis.h"

#include <memory>

#include "OutlineDescriptor.h"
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

ImageRecord ImageAnalyser::analyse(const FileStamp& file, const std::string& contentHash,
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
    if (record.hasSearchDescriptor) record.hasOutline = plm_shapesearch::describeOutlineImage(*image, record.outline);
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
