// Everything the catalogue keeps about one image file, read from the file
// once: its size, colours and (for section pictures) its signature.
#ifndef PLM_CATALOGUE_IMAGE_ANALYSIS_H
#define PLM_CATALOGUE_IMAGE_ANALYSIS_H

#include <cstdint>
#include <string>

#include "CatalogueRecords.h"
#include "ImageColours.h"
#include "StreamedIndexing.h"
#include "VyxPixelImage.h"
#include "VyxPixelStrips.h"
#include "VyxString.h"
#include "VyxUnicodeString.h"

namespace plm_catalogue {

struct FileAnalysis {
  bool sameContent = false;  // the stored hash: nothing was decoded
  ImageRecord record;
};

// One per thread, like the library objects it holds.
class ImageAnalyser {
 public:
  // Colours as `colours` (the predefined table, background rule "first"
  // unless the analyser says otherwise).
  explicit ImageAnalyser(const plm_toolkit::ColourAnalyser& colours = plm_toolkit::ColourAnalyser())
      : _colours(colours) {}

  const ColourSettings& colourSettings() const { return _colours.settings(); }

  // The record of the file; a file that cannot be read gives a record with
  // its `error` set, and without its hash where the failure depends on the
  // moment (isMomentaryFailure), so that the next run reads it again. The
  // keys are the store's for the settings in force.
  ImageRecord analyse(const FileStamp& file, const std::string& contentHash, std::int64_t colourSettingsKey,
                      std::int64_t signatureParametersKey);

  // The same record from one reading of the file: its bytes hashed as they
  // are read (the record's `contentHash`; a file whose bytes cannot be read
  // has none, and the hasher's reason) and its picture decoded once. A file
  // up to a few megabytes is held while it decodes; a larger one that is
  // counted while it decodes (a large photograph) is decoded as it is read,
  // which a PNG is, a block at a time. When `storedHash` is not empty and
  // the content has that hash, nothing is decoded: `sameContent` says so.
  // The record is the one analyse gives, bit for bit.
  FileAnalysis analyseFile(const FileStamp& file, std::int64_t colourSettingsKey, std::int64_t signatureParametersKey,
                           const std::string& storedHash = std::string());

 private:
  ImageRecord analyseOnce(const FileStamp& file, const std::string& contentHash, std::int64_t colourSettingsKey,
                          std::int64_t signatureParametersKey);
  FileAnalysis analyseFileOnce(const FileStamp& file, std::int64_t colourSettingsKey,
                               std::int64_t signatureParametersKey, const std::string& storedHash);
  struct SectionFacts {
    bool signatureMade = false;
    VyxUnicodeString signature;
  };
  static ImageRecord emptyRecord(const FileStamp& file, std::int64_t colourSettingsKey,
                                 std::int64_t signatureParametersKey);
  static bool inStrips(const VyxPixelStripLayout& layout);
  static void keepColours(ImageColourFacts& colours, ImageRecord& record);
  // Size, shape and colours of a decoded picture (null: `reason` says why).
  void analyseOpened(VyxPixelImage* image, const VyxString& reason, ImageRecord& record);
  // The descriptors of a section picture, from its pixels as decoded.
  SectionFacts describeSection(VyxPixelImage& picture, ImageRecord& record);
  // False when the picture turned out to need reading whole.
  [[nodiscard]] bool countInStrips(const plm_toolkit::StripRead& read, const VyxPixelStripLayout& layout,
                                   ImageRecord& record);
  void analyseStreamedFile(const VyxPixelStripLayout& layout, ImageRecord& record);

  ImageColourCounter _colours;
};

// Whether a failure's reason depends on the moment rather than on the file:
// too many open files, no memory, a resource busy or a call interrupted,
// or a pixel limit other than the default, set for the run. Such
// a failure is not kept as the file's: the file is tried again.
bool isMomentaryFailure(const std::string& reason);

}  // namespace plm_catalogue

#endif
