// Colour indexing of an image file while it decodes: a second thread decodes
// the file strip by strip (VyxReadImageStrips) and the calling thread counts
// each strip (PLMStripColorIndexing) as the next one decodes. The counts are
// those of runColorIndexing on the whole picture, bit for bit; the whole
// picture is never in memory, only a few strips of it.
//
// Only pictures whose pixels need nothing more than the library's rule go
// this way: RGB (no alpha to turn into background), shown as stored or with
// the stored first pixel still first (EXIF orientations 1 and 5). Anything
// else is reported as not streamable before a single row is decoded, and
// the caller reads the image whole; where the file's header tells
// (VyxReadImageStripLayout), before any thread is started for it.
#ifndef PLM_TOOLKIT_STREAMED_INDEXING_H
#define PLM_TOOLKIT_STREAMED_INDEXING_H

#include <functional>
#include <string>

#include "PLMImageIndexing.h"
#include "VyxPixelStrips.h"
#include "VyxString.h"

namespace plm_toolkit {

enum class StreamedIndexing {
  kIndexed,        // the indexer holds the run's counts
  kNotStreamable,  // nothing changed; read the image whole instead
  kFailed,         // the file could not be read; `reason` says why, nothing changed
};

// Runs `indexer` over the image at `path` in strips.
StreamedIndexing indexFileInStrips(const std::string& path, PLMImageIndexing& indexer, std::string& reason);

// A strip read of one picture (VyxReadImageStrips on a file, with or
// without an observer of its bytes, or VyxReadImageStripsFromMemory), run
// on the decoding thread.
using StripRead = std::function<bool(VyxPixelStripSink& sink, VyxString* failure)>;
// The same counting over the strips `read` delivers; the caller has made
// sure from the picture's header, where it could, that the read will not
// be declined (streamableLayout), since the thread starts first.
StreamedIndexing indexStripsOf(const StripRead& read, PLMImageIndexing& indexer, std::string& reason);

// Whether a picture of this layout can be counted in strips.
bool streamableLayout(const VyxPixelStripLayout& layout);

}  // namespace plm_toolkit

#endif
