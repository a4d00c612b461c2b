// The colours of one image, the same way for the command, the catalogue and
// the Python module: a background pre-pass over the decoded pixels, then the
// library's indexing run, unchanged, on a table of the caller's choice.
//
//   ColourAnalyser analyser(BackgroundOptions{BackgroundMode::kBorder});
//   const ColourAnalysis result = analyser.analyseFile("mug.jpg");
//   if (result.ok) for (const MainColour& c : result.colours) ...  // "red" 93
//
// One analyser serves one thread; it keeps a pristine indexer and resets a
// working copy from it for every image, since runs on one indexer add up.
#ifndef PLM_TOOLKIT_COLOUR_ANALYSER_H
#define PLM_TOOLKIT_COLOUR_ANALYSER_H

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "BackgroundPrepass.h"
#include "ColourTable.h"
#include "MainColour.h"
#include "PLMImageIndexing.h"
#include "StreamedIndexing.h"
#include "VyxPixelImage.h"

namespace plm_toolkit {

struct ColourAnalysis {
  bool ok = false;
  std::string error;  // one line, when !ok
  std::vector<MainColour> colours;
  BackgroundMode mode = BackgroundMode::kFirst;
  int pixels = 0;            // width x height
  int processedPixels = 0;   // pixels classified
  int backgroundPixels = 0;  // pixels taken as background: pixels - processedPixels
};

class ColourAnalyser {
 public:
  // The predefined table.
  explicit ColourAnalyser(BackgroundOptions background = BackgroundOptions());

  // Replaces the table; false (and the table kept) when it is too large.
  [[nodiscard]] bool useTable(const ColourTable& table, std::string& error);
  const ColourTable& table() const { return _table; }
  const BackgroundOptions& background() const { return _background; }

  // Called with the decoded image before the pre-pass paints it (to keep a
  // preview, say).
  using DecodedImageObserver = std::function<void(VyxPixelImage&)>;

  ColourAnalysis analyseFile(const std::string& path, const DecodedImageObserver& observer = nullptr);
  // The bytes of a PNG or JPEG file; `label` names them in messages.
  ColourAnalysis analyseEncoded(const unsigned char* bytes, size_t size, const std::string& label,
                                const DecodedImageObserver& observer = nullptr);
  // Whether the background rule lets a picture be counted strip by strip as
  // it decodes ("first" needs no pre-pass over the whole picture).
  bool countsInStrips() const { return _background.mode == BackgroundMode::kFirst; }
  // Whether a picture of this size gains from it (see analyseFile): smaller
  // ones cost less decoded whole than a decoding thread.
  static bool worthStrips(int width, int height);
  // The analysis of a picture counted over the strips `read` delivers,
  // decoded on a thread of its own (StreamedIndexing.h): kIndexed with
  // `result`, the counts analyseImage gives on the whole picture bit for
  // bit; kNotStreamable when the rule or the picture needs it whole
  // (nothing counted); kFailed with the reader's `reason`.
  StreamedIndexing analyseStrips(const StripRead& read, ColourAnalysis& result, std::string& reason);
  // Paints the image's background in place (see BackgroundPrepass.h).
  ColourAnalysis analyseImage(VyxPixelImage& image);
  // Pixels that stay the caller's: 3 (RGB) or 4 (RGBA) bytes each, rows back
  // to back. They are copied when the pre-pass has to paint.
  ColourAnalysis analysePixels(const unsigned char* pixels, int width, int height, int bytesPerPixel);

  // The swatch of a colour name of the table: the centre of its
  // representative box (see representativeBox) as RGB.
  std::optional<Rgb8> swatchOf(const std::string& name) const;

  // The indexer of the last analysis, with its merged and sorted counts.
  PLMImageIndexing& lastIndexer() { return _indexer; }

 private:
  void rememberSwatches();
  // The main colours and counters of the run `_indexer` has just made.
  void collectResults(ColourAnalysis& result);
  StreamedIndexing finishStrips(StreamedIndexing outcome, ColourAnalysis& result);
  ColourAnalysis analyseOpened(VyxPixelImagePtr image, const std::string& label, const std::string& reason,
                               const DecodedImageObserver& observer);

  BackgroundOptions _background;
  ColourTable _table;
  std::vector<std::pair<std::string, Rgb8>> _swatches;
  PLMImageIndexing _pristine;
  PLMImageIndexing _indexer;
};

}  // namespace plm_toolkit

#endif
