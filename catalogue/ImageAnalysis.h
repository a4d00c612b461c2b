// Everything the catalogue keeps about one image file, read from the file
// once: its size, colours and (for section pictures) its signature.
#ifndef PLM_CATALOGUE_IMAGE_ANALYSIS_H
#define PLM_CATALOGUE_IMAGE_ANALYSIS_H

#include <cstdint>
#include <string>

#include "CatalogueRecords.h"
#include "ImageColours.h"

namespace plm_catalogue {

// One per thread, like the library objects it holds.
class ImageAnalyser {
 public:
  // Colours as `colours` (the predefined table, background rule "first"
  // unless the analyser says otherwise).
  explicit ImageAnalyser(const plm_toolkit::ColourAnalyser& colours = plm_toolkit::ColourAnalyser())
      : _colours(colours) {}

  const ColourSettings& colourSettings() const { return _colours.settings(); }

  // The record of the file; a file that cannot be read gives a record with
  // its `error` set. The keys are the store's for the settings in force.
  ImageRecord analyse(const FileStamp& file, const std::string& contentHash, std::int64_t colourSettingsKey,
                      std::int64_t signatureParametersKey);

 private:
  ImageColourCounter _colours;
};

}  // namespace plm_catalogue

#endif
