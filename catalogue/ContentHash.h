// The content hash of an indexed file: XXH64 (xxHash, seed 0) of its bytes,
// written "xxh64:" and 16 lower-case hex digits. Fast enough to cost little
// beside decoding, and it is only computed for files whose size or time
// changed, to tell a touched file from a rewritten one.
#ifndef PLM_CATALOGUE_CONTENT_HASH_H
#define PLM_CATALOGUE_CONTENT_HASH_H

#include <cstddef>
#include <memory>
#include <string>
#include <vector>

namespace plm_catalogue {

// False, with `error` set, when the file cannot be read.
[[nodiscard]] bool contentHashOfFile(const std::string& path, std::string& hash, std::string& error);

// The same for bytes in memory.
std::string contentHashOf(const void* data, std::size_t bytes);

// The file's bytes, read whole, with their hash: contentHashOfFile's
// reading, refusals and texts, for a caller that decodes the bytes too.
[[nodiscard]] bool readFileWithHash(const std::string& path, std::vector<unsigned char>& bytes, std::string& hash,
                                    std::string& error);

// The hash of bytes that come in pieces (a file as another reader takes
// it): the pieces in order give the hash of the whole.
class ContentHasher {
 public:
  ContentHasher();
  ~ContentHasher();
  ContentHasher(const ContentHasher&) = delete;
  ContentHasher& operator=(const ContentHasher&) = delete;
  void add(const void* data, std::size_t bytes);
  // "xxh64:..." of every byte added so far.
  std::string text() const;

 private:
  struct State;
  std::unique_ptr<State> _state;
};

}  // namespace plm_catalogue

#endif
