#include "ContentHash.h"

// The whole of xxHash is compiled in here; nothing to link.
#define XXH_INLINE_ALL
#include <xxhash.h>

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

namespace plm_catalogue {

namespace {

constexpr XXH64_hash_t kSeed = 0;
constexpr std::size_t kReadChunk = 1 << 16;

std::string hashText(XXH64_hash_t value) {
  char text[32];
  std::snprintf(text, sizeof text, "xxh64:%016" PRIx64, static_cast<std::uint64_t>(value));
  return text;
}

}  // namespace

std::string contentHashOf(const void* data, std::size_t bytes) { return hashText(XXH64(data, bytes, kSeed)); }

bool contentHashOfFile(const std::string& path, std::string& hash, std::string& error) {
  std::unique_ptr<std::FILE, int (*)(std::FILE*)> file(std::fopen(path.c_str(), "rb"), &std::fclose);
  if (!file) {
    error = std::strerror(errno);
    return false;
  }
  std::unique_ptr<XXH64_state_t, XXH_errorcode (*)(XXH64_state_t*)> state(XXH64_createState(), &XXH64_freeState);
  if (!state) throw std::bad_alloc();
  XXH64_reset(state.get(), kSeed);
  std::vector<unsigned char> buffer(kReadChunk);
  std::size_t got = 0;
  while ((got = std::fread(buffer.data(), 1, buffer.size(), file.get())) > 0) XXH64_update(state.get(), buffer.data(), got);
  if (std::ferror(file.get())) {
    error = "read error";
    return false;
  }
  hash = hashText(XXH64_digest(state.get()));
  return true;
}

}  // namespace plm_catalogue
