// How `similar` writes a ranking, the same for files and for a catalogue:
// one line per image, the distance ("%.6f"), a tab, the path; or JSON.
#ifndef PLM_CLI_SIMILAR_OUTPUT_H
#define PLM_CLI_SIMILAR_OUTPUT_H

#include <string>
#include <vector>

namespace plm_cli {

struct RankedFile {
  std::string file;
  double distance = 0.0;
};

std::string similarRankingText(const std::string& query, const std::vector<RankedFile>& ranking, bool json);

}  // namespace plm_cli

#endif
