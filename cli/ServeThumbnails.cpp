/*
 * Makes PNG previews of catalogue pictures and shares them between requests. A request enters
 * through get, which looks for a slot under the cache's lock and either waits for it or fills it
 * by calling make with the lock let go. make takes a decoding permit, reads the file, decodes it
 * and encodes the small picture. A slot is first pending, then done; only done slots stand in the
 * age list, from which evict drops the oldest when the bytes exceed the budget.
 */
#include "ServeThumbnails.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "Thumbnail.h"
#include "VyxPixelImage.h"

namespace plm_cli {

void DecodingPermits::acquire() {
  std::unique_lock<std::mutex> hold(_lock);
  // The condition is tested again after each wake, so a spurious wake, or a permit taken by
  // another thread first, sends this one back to waiting.
  _freed.wait(hold, [this] { return _free > 0; });
  --_free;
}

void DecodingPermits::release() {
  {
    std::lock_guard<std::mutex> hold(_lock);
    ++_free;
  }
  // One permit came free, so one waiter is enough; the lock is already let go, so the woken thread
  // need not block on it again.
  _freed.notify_one();
}

namespace {

// Ties a permit to a scope, so that it is given back on an early return and on a throw as well. A
// copy would release the same permit twice, hence the deleted copies.
struct Permit {
  explicit Permit(DecodingPermits& permits) : _permits(permits) { _permits.acquire(); }
  ~Permit() { _permits.release(); }
  Permit(const Permit&) = delete;
  Permit& operator=(const Permit&) = delete;
  DecodingPermits& _permits;
};

struct FileCloser {
  int fd;
  ~FileCloser() {
    if (fd >= 0) ::close(fd);
  }
};

// Widened to 64 bits before the multiplication, so that a narrower time type cannot overflow: 5 s
// and 7 ns give 5000000007. The result is compared for equality with the catalogue's stamp, so
// both must count in the same way.
std::int64_t modifiedNs(const struct stat& info) {
  return static_cast<std::int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec;
}

// The bytes of the file the catalogue names, read from the one descriptor
// whose size and time were checked: what is decoded is what was indexed.
bool indexedBytes(const plm_catalogue::FileStamp& stamp, std::vector<unsigned char>& bytes, std::string& reason) {
  // O_NONBLOCK keeps the open from hanging if a named pipe now stands at that path; the check for
  // a regular file below then turns it down.
  const FileCloser file{::open(stamp.path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK)};
  if (file.fd < 0) {
    reason = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  struct stat info;
  if (::fstat(file.fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != stamp.size ||
      modifiedNs(info) != stamp.modifiedNs) {
    reason = "the file changed since it was indexed";
    return false;
  }
  // The size equals that of a regular file by now, so it is not negative and the cast keeps its
  // value. Checked before the buffer is allocated.
  if (static_cast<unsigned long long>(stamp.size) > VyxPixelImage::kMaxFileBytes) {
    reason = "file too large";
    return false;
  }
  bytes.resize(static_cast<std::size_t>(stamp.size));
  std::size_t got = 0;
  while (got < bytes.size()) {
    // A read may give less than was asked, so the loop goes on from `got`: 10000 bytes may come as
    // 4096, 4096 and 1808. A file cut short in the meantime gives 0 before the buffer is full.
    const ssize_t n = ::read(file.fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      reason = "the file changed since it was indexed";
      return false;
    }
    got += static_cast<std::size_t>(n);
  }
  return true;
}

}  // namespace

std::shared_ptr<const std::string> ThumbnailCache::make(const plm_catalogue::ShownImage& image, int side,
                                                        std::string& reason) {
  // Taken before the file is read, so the encoded bytes count under the limit as well as the
  // pixels. The cache's lock is not held here, so finished previews are still served while this
  // waits.
  Permit permit(*_permits);
  std::vector<unsigned char> bytes;
  if (!indexedBytes(image.file, bytes, reason)) return nullptr;
  VyxString why;
  VyxPixelImagePtr decoded(VyxPixelImage::CreateFromMemory(bytes.data(), bytes.size(), &why));
  if (!decoded) {
    reason = why.ConvertToChar();
    return nullptr;
  }
  // Gives the file's bytes back before the preview is made; clear() would keep the memory
  // allocated.
  bytes = std::vector<unsigned char>();
  int width = 0, height = 0;
  decoded->GetSize(width, height);
  Thumbnail size;
  const std::vector<unsigned char> png =
      makeThumbnailPng(decoded->GetPixels(), width, height, decoded->GetBitsPerPixel() / 8, side, size);
  decoded.reset();
  if (png.empty()) {
    reason = "cannot make its preview";
    return nullptr;
  }
  return std::make_shared<const std::string>(png.begin(), png.end());
}

std::shared_ptr<const std::string> ThumbnailCache::get(const plm_catalogue::ShownImage& image, int side,
                                                       std::string& reason) {
  const Key key{image.imageKey, side, image.file.size, image.file.modifiedNs};
  std::unique_lock<std::mutex> hold(_lock);
  auto found = _slots.find(key);
  if (found != _slots.end()) {
    // Another request makes it now: wait for that one rather than make it twice.
    _ready.wait(hold, [&] {
      found = _slots.find(key);
      return found == _slots.end() || found->second.done;
    });
    // The slot is gone if its maker threw, or if it was evicted before this thread woke. This
    // request then makes the preview itself, and other waiters find its new pending slot.
    if (found != _slots.end()) {
      // Moves the entry to the young end; splice keeps the iterator in the slot valid.
      _ages.splice(_ages.end(), _ages, found->second.age);
      reason = found->second.reason;
      return found->second.png;
    }
  }
  // The pending slot goes in before the lock is let go, so that later requests for the same key
  // wait instead of decoding too.
  _slots.emplace(key, Slot());
  hold.unlock();
  std::string why;
  std::shared_ptr<const std::string> png;
  try {
    png = make(image, side, why);
  } catch (...) {
    // Without this, the pending slot would stay and requests for this key would wait for ever.
    hold.lock();
    _slots.erase(key);
    _ready.notify_all();
    throw;
  }
  hold.lock();
  Slot& slot = _slots[key];
  slot.done = true;
  slot.png = png;
  slot.reason = why;
  slot.age = _ages.insert(_ages.end(), key);
  _bytes += png ? png->size() : 0;
  ++_made;
  // May drop the slot just filled, when that preview alone exceeds the budget. The local pointer
  // still holds the picture for this request, but `slot` must not be used after this.
  evict();
  _ready.notify_all();
  reason = why;
  return png;
}

// With a budget of 100 and previews of 60, 30 and 30 bytes, oldest first, the sum 120 drops the 60
// and stops at 60. Pending slots are not in the age list, so they are not touched. A request that
// still holds an evicted picture keeps it through its shared pointer.
void ThumbnailCache::evict() {
  while (_bytes > _budget && !_ages.empty()) {
    const auto found = _slots.find(_ages.front());
    _ages.pop_front();
    if (found == _slots.end()) continue;
    _bytes -= found->second.png ? found->second.png->size() : 0;
    _slots.erase(found);
  }
}

std::size_t ThumbnailCache::made() const {
  std::lock_guard<std::mutex> hold(_lock);
  return _made;
}

}  // namespace plm_cli
