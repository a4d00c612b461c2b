// Runs independent jobs on a few worker threads. Each worker builds its own
// state (an indexer, a profile) once and reuses it for its jobs; the library
// objects are not shared between threads. Results come back by index, so the
// caller prints them in input order.
#ifndef PLM_CLI_PARALLEL_WORK_H
#define PLM_CLI_PARALLEL_WORK_H

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

namespace plm_cli {

// A one-line progress bar on stderr, shown only when stderr is a terminal and
// there are enough jobs for it to be worth drawing.
class ProgressBar {
 public:
  static constexpr size_t kMinimumJobs = 5;

  explicit ProgressBar(size_t total) : _total(total), _enabled(total >= kMinimumJobs && isatty(STDERR_FILENO)) {}
  ~ProgressBar() {
    if (_enabled) std::fprintf(stderr, "\r\033[K");
  }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  void advance() {
    if (!_enabled) return;
    std::lock_guard<std::mutex> lock(_mutex);
    ++_done;
    const int width = 40;
    const int filled = static_cast<int>(width * _done / (_total ? _total : 1));
    std::fprintf(stderr, "\r[%.*s%*s] %zu/%zu", filled, "########################################",
                 width - filled, "", _done, _total);
    std::fflush(stderr);
  }

 private:
  size_t _total;
  size_t _done = 0;
  bool _enabled;
  std::mutex _mutex;
};

// Set by the program's --jobs option; 0 means one worker per processor.
inline unsigned gWorkerLimit = 0;

inline unsigned defaultWorkerCount(size_t jobs) {
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned limit = gWorkerLimit > 0 ? gWorkerLimit : hardware;
  return static_cast<unsigned>(std::min<size_t>(limit, std::max<size_t>(jobs, 1)));
}

// `makeWorker()` returns a callable `worker(size_t index)` holding one
// worker's own state; every index in [0, count) is handed to exactly one worker.
template <typename MakeWorker>
void runInParallel(size_t count, MakeWorker makeWorker, ProgressBar* progress = nullptr) {
  std::atomic<size_t> next{0};
  auto drain = [&] {
    auto worker = makeWorker();
    for (size_t index = next++; index < count; index = next++) {
      worker(index);
      if (progress) progress->advance();
    }
  };
  const unsigned threads = defaultWorkerCount(count);
  if (threads <= 1) {
    drain();
    return;
  }
  std::vector<std::thread> pool;
  pool.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) pool.emplace_back(drain);
  for (std::thread& thread : pool) thread.join();
}

}  // namespace plm_cli

#endif
