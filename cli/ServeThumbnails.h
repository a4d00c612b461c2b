// The previews `plmimage serve` sends: made from the catalogue's files on
// first request, kept in memory up to a budget, and made once however many
// requests ask for the same one at the same time. Only a file that is still
// what the catalogue indexed (its size and time) is read, and what leaves is
// always a small PNG made here, never the file's own bytes.
#ifndef PLM_CLI_SERVE_THUMBNAILS_H
#define PLM_CLI_SERVE_THUMBNAILS_H

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <tuple>

#include "CatalogueRecords.h"

namespace plm_cli {

// Holds at most `permits` holders at once: what bounds the memory the
// server's decoding takes, whatever the number of requests.
class DecodingPermits {
 public:
  explicit DecodingPermits(int permits) : _free(permits) {}
  void acquire();
  void release();

 private:
  std::mutex _lock;
  std::condition_variable _freed;
  int _free;
};

class ThumbnailCache {
 public:
  ThumbnailCache(std::size_t budgetBytes, DecodingPermits& permits) : _budget(budgetBytes), _permits(&permits) {}

  // The PNG of `image`'s preview, its longer side `side` pixels at most;
  // null with the reason when the file cannot be read or changed since it
  // was indexed.
  std::shared_ptr<const std::string> get(const plm_catalogue::ShownImage& image, int side, std::string& reason);

  // Previews made so far (a cached one is not made again).
  std::size_t made() const;

 private:
  using Key = std::tuple<std::int64_t, int, std::int64_t, std::int64_t>;  // image, side, size, time
  struct Slot {
    bool done = false;
    std::shared_ptr<const std::string> png;
    std::string reason;
    std::list<Key>::iterator age;
  };
  std::shared_ptr<const std::string> make(const plm_catalogue::ShownImage& image, int side, std::string& reason);
  void evict();  // under _lock

  mutable std::mutex _lock;
  std::condition_variable _ready;
  std::map<Key, Slot> _slots;
  std::list<Key> _ages;  // done slots, the least recently used first
  std::size_t _budget;
  std::size_t _bytes = 0;
  std::size_t _made = 0;
  DecodingPermits* _permits;
};

}  // namespace plm_cli

#endif
