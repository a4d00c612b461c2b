// The catalogue's commands: `index` and `search`, and the catalogue form of
// `similar` (QUERY --db FILE), which `similar` hands over to.
#ifndef PLM_CLI_CATALOGUE_COMMANDS_H
#define PLM_CLI_CATALOGUE_COMMANDS_H

#include <cstddef>
#include <string>

#include "CommandContext.h"
#include "SectionSearch.h"

namespace CLI {
class App;
}

namespace plm_cli {

void addCatalogueCommands(CLI::App& app, CommandContext& context);

struct CatalogueSimilarOptions {
  std::string query;      // a section picture, or a path in the catalogue
  std::string catalogue;  // --db
  std::size_t top = 0;    // 0: all
  bool json = false;
  plm_catalogue::SimilarStage stage = plm_catalogue::SimilarStage::kContext;
};

int runSimilarInCatalogue(const CommandContext& context, const CatalogueSimilarOptions& options);

}  // namespace plm_cli

#endif
