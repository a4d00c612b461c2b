// The work behind `plmimage colours`: the toolkit's analysis of one image
// read into the command's results, and the library's own learning of one
// predefined colour's box from samples.
#ifndef PLM_CLI_COLOURS_INDEXING_H
#define PLM_CLI_COLOURS_INDEXING_H

#include <string>
#include <vector>

#include "ColourAnalyser.h"
#include "ColoursResult.h"
#include "PLMImageIndexing.h"

namespace plm_cli {

// One worker's indexing, with the background mode and table it was given.
class ColoursIndexer {
 public:
  ColoursIndexer(const plm_toolkit::ColourAnalyser& analyser, bool thumbnails)
      : _analyser(analyser), _thumbnails(thumbnails) {}

  ImageColours indexFile(const std::string& path);
  // An image file's bytes already in memory; `label` names them.
  ImageColours indexBytes(const std::string& label, const std::vector<unsigned char>& bytes);

  // The indexer of the last image, with its counts, for the library's dumps.
  PLMImageIndexing& indexer() { return _analyser.lastIndexer(); }

 private:
  ImageColours resultOf(const std::string& path, const plm_toolkit::ColourAnalysis& analysis);
  plm_toolkit::ColourAnalyser::DecodedImageObserver thumbnailMaker();

  plm_toolkit::ColourAnalyser _analyser;
  bool _thumbnails;
  Thumbnail _thumbnail;
};

struct LearnOutcome {
  bool nameKnown = false;
  // One line per sample that could not be read.
  std::vector<std::string> failures;
};

// Learns the box of the first record named `name` from each readable sample
// in order. Unreadable samples are skipped and reported.
LearnOutcome learnColourFromSamples(PLMImageIndexing& indexer, const std::string& name,
                                    const std::vector<std::string>& samples);

// The first record of that name, or null.
const PLMReferenceColor* firstRecordNamed(PLMImageIndexing& indexer, const std::string& name);

// "cannot read image 'a.png': <reason>"
std::string cannotReadMessage(const std::string& path, const std::string& reason);

}  // namespace plm_cli

#endif
