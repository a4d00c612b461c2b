// What the catalogue holds about one image file, and what its queries give
// back: plain data, the same whichever store keeps it.
#ifndef PLM_CATALOGUE_CATALOGUE_RECORDS_H
#define PLM_CATALOGUE_CATALOGUE_RECORDS_H

#include <cstdint>
#include <string>
#include <vector>

#include "MainColour.h"
#include "OutlineDescriptor.h"
#include "SearchDescriptor.h"

namespace plm_catalogue {

// Where a file is and what tells cheaply whether it changed.
struct FileStamp {
  std::string path;  // absolute, lexically normal
  std::int64_t size = 0;
  std::int64_t modifiedNs = 0;  // modification time, nanoseconds since 1970
};

// How the colours of an image were counted: the background rule and the
// table of named boxes (as JSON text), with the table's colour names.
struct ColourSettings {
  std::string background = "first";
  std::string table;
  std::vector<std::string> names;  // distinct, in table order
};

// What the library's signature was made with (its three environment values).
struct SignatureParameters {
  int radialOrder = 3;
  int angularOrder = 12;
  float orderExponent = 0.0f;

  bool operator==(const SignatureParameters& other) const {
    return radialOrder == other.radialOrder && angularOrder == other.angularOrder &&
           orderExponent == other.orderExponent;
  }
  bool operator!=(const SignatureParameters& other) const { return !(*this == other); }
};

struct ColourCount {
  std::string name;
  std::int64_t count = 0;
};

// One image as indexed. When the file could not be read, `error` says why
// and only the stamp and hash are kept, so that it is not read again until
// it changes.
struct ImageRecord {
  FileStamp file;
  std::string contentHash;
  std::int64_t colourSettingsKey = 0;
  std::int64_t signatureParametersKey = 0;
  std::string error;
  int width = 0;
  int height = 0;
  int pixels = 0;
  int processedPixels = 0;
  std::vector<plm_toolkit::MainColour> mainColours;  // as the analyser gives them, in order; no swatch kept
  std::vector<ColourCount> colourCounts;             // per colour name of the table, zero counts left out
  bool hasSignature = false;                         // only section pictures have one
  std::string signatureText;                         // exactly as drop2DSignatureKRV gives it
  std::vector<float> signatureValues;                // its numbers
  // What `similar` ranks: the search descriptor of a section picture.
  bool hasSearchDescriptor = false;
  plm_shapesearch::SearchDescriptor searchDescriptor;
  // What the context stage of `similar` adds to it: the picture's outline.
  bool hasOutline = false;
  plm_shapesearch::OutlineDescriptor outline;
};

// What the catalogue remembers of a file to decide whether to read it again.
// An image as the catalogue holds it (no search descriptor), with its key.
struct StoredImage {
  std::int64_t key = 0;
  ImageRecord record;
};

struct StoredFile {
  FileStamp file;
  std::string contentHash;
  std::int64_t colourSettingsKey = 0;
  std::int64_t signatureParametersKey = 0;
  std::string error;  // why it could not be read, as recorded; empty when it was read
};

// One --colour NAME:PERCENT of a search.
struct ColourCriterion {
  std::string name;
  int atLeast = 0;
};

struct ColourMatch {
  std::string path;
  std::vector<int> shares;  // one per criterion, in order
};

// One image as the catalogue holds it, for a front end that shows it.
struct ShownImage {
  std::int64_t imageKey = 0;
  FileStamp file;
  std::string error;  // why it could not be read; empty when it was
  int width = 0;
  int height = 0;
  std::vector<plm_toolkit::MainColour> mainColours;  // in order, without swatches
  std::vector<ColourCount> colourCounts;             // by count, highest first, then by name
  bool section = false;                              // a section picture: it has a signature or a search descriptor
};

struct StoredSignature {
  std::int64_t imageKey = 0;
  SignatureParameters parameters;
  std::string text;
};

}  // namespace plm_catalogue

#endif
