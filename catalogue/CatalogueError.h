// The one kind of failure the catalogue reports: a sentence that names the
// catalogue file and what is wrong with it, ready to show the user.
#ifndef PLM_CATALOGUE_CATALOGUE_ERROR_H
#define PLM_CATALOGUE_CATALOGUE_ERROR_H

#include <stdexcept>
#include <string>

namespace plm_catalogue {

class CatalogueError : public std::runtime_error {
 public:
  explicit CatalogueError(const std::string& message) : std::runtime_error(message) {}
};

}  // namespace plm_catalogue

#endif
