// The content hash of an indexed file: XXH64 (xxHash, seed 0) of its bytes,
// written "xxh64:" and 16 lower-case hex digits. Fast enough to cost little
// beside decoding, and it is only computed for files whose size or time
// changed, to tell a touched file from a rewritten one.
#ifndef PLM_CATALOGUE_CONTENT_HASH_H
#define PLM_CATALOGUE_CONTENT_HASH_H

#include <string>

namespace plm_catalogue {

// False, with `error` set, when the file cannot be read.
bool contentHashOfFile(const std::string& path, std::string& hash, std::string& error);

// The same for bytes in memory.
std::string contentHashOf(const void* data, std::size_t bytes);

}  // namespace plm_catalogue

#endif
