// The work behind `plmimage colours`: index one image file, or learn one
// colour's box from samples, on an indexer the caller owns.
#ifndef PLM_CLI_COLOURS_INDEXING_H
#define PLM_CLI_COLOURS_INDEXING_H

#include <string>
#include <vector>

#include "ColoursResult.h"
#include "PLMImageIndexing.h"

namespace plm_cli {

// Runs `indexer` (which should hold fresh counts) on the file and reads its
// main colours and pixel counts. The file is opened here, so a failure
// carries the reader's reason.
ImageColours indexImageFile(PLMImageIndexing& indexer, const std::string& path);
// The same for an image file's bytes already in memory; `label` names it.
ImageColours indexImageBytes(PLMImageIndexing& indexer, const std::string& label,
                             const std::vector<unsigned char>& bytes);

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
