#include "MemoryBudget.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>

#include "InputFiles.h"
#include "VyxPixelImage.h"
#include "VyxString.h"

namespace plm_cli {

MemoryBudget::Share MemoryBudget::take(std::uint64_t bytes) {
  // Without this cap a request above the total would wait forever: with a total of 100, a request
  // for 250 becomes 100.
  bytes = std::min(bytes, _total);
  std::unique_lock<std::mutex> lock(_mutex);
  _freed.wait(lock, [&] { return _free >= bytes; });
  _free -= bytes;
  return Share(this, bytes);
}

void MemoryBudget::giveBack(std::uint64_t bytes) {
  {
    std::lock_guard<std::mutex> lock(_mutex);
    _free += bytes;
  }
  // Waiters want different amounts, so waking just one could pick a request that still does not
  // fit.
  _freed.notify_all();
}

std::uint64_t defaultMemoryBudget() {
  const long pages = sysconf(_SC_PHYS_PAGES);
  const long pageSize = sysconf(_SC_PAGESIZE);
  std::uint64_t usable = pages > 0 && pageSize > 0 ? std::uint64_t(pages) * std::uint64_t(pageSize) : 0;
  struct rlimit limit;
  if (getrlimit(RLIMIT_AS, &limit) == 0 && limit.rlim_cur != RLIM_INFINITY) {
    // Less what the threads' stacks may take of it (threadsWithinAddressSpace).
    const std::uint64_t space = limit.rlim_cur - limit.rlim_cur / 8;
    usable = usable > 0 ? std::min<std::uint64_t>(usable, space) : space;
  }
  // Without either figure: enough for one picture at the default limit.
  if (usable == 0) usable = 2 * VyxPixelImage::kDefaultMaxPixels * 4;
  return usable / 2;
}

std::uint64_t imageMemory(const std::string& path, unsigned bytesPerPixel) {
  if (path == kStandardInput) return 0;
  return VyxPixelImage::ClaimedPixelsOfFile(VyxString(path.c_str())) * bytesPerPixel;
}

}  // namespace plm_cli
