// The inputs of a command as files.
#ifndef PLM_CLI_INPUT_FILES_H
#define PLM_CLI_INPUT_FILES_H

#include <cstdint>
#include <string>

namespace plm_cli {

// The size of the file in bytes, as the weight of its work; 0 when it
// cannot be told (the reading reports why).
std::uint64_t fileWeight(const std::string& path);

}  // namespace plm_cli

#endif
