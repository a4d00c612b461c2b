// The one page `plmimage serve` sends: plain HTML, CSS and a little
// JavaScript, built into the program (no network, no build step).
#ifndef PLM_CLI_SERVE_PAGE_H
#define PLM_CLI_SERVE_PAGE_H

#include <string>

namespace plm_cli {

const std::string& servePage();

}  // namespace plm_cli

#endif
