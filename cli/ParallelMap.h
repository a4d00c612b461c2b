// Works on the inputs of a command with a few threads and hands the results
// back in input order, each as soon as it and all before it are done:
//
//   parallelMap(context, inputs.size(), MapPlan{weightOfFile},
//               [&] { return Worker(...); },                    // one per thread, built once
//               [&](size_t i, const std::string& why) { ... },  // the result of an input that threw
//               [&](size_t i, Result&& result) { ... });        // print it; called on this thread
//
// Each worker holds its own state (an indexer, a profile): the library objects
// are not shared between threads. Heavier inputs are started early, so that a
// few large files near the end do not leave the other threads idle: every
// other input started is the heaviest within a window ahead of the next
// result to print, the others go in input order, so output starts at once
// and keeps coming. No more than the window's results wait, however many
// inputs there are.
//
// An input whose work throws is not the end of the batch: std::bad_alloc
// becomes "out of memory", any other exception its what(), and `failed`
// turns that into the input's result. An input that ran out of memory
// beside others (its result says so: ranOutOfMemory, overloaded for the
// command's result type) is worked on once more alone, once the others
// have finished theirs. Threads the system will not start, or workers that
// cannot be made, leave fewer threads, down to this one. Where the plan says what an input
// holds in memory, the inputs worked on at once stay within a budget (see
// MemoryBudget.h): large pictures wait for each other instead of all being
// decoded together.
#ifndef PLM_CLI_PARALLEL_MAP_H
#define PLM_CLI_PARALLEL_MAP_H

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <functional>
#include <mutex>
#include <new>
#include <optional>
#include <set>
#include <string>
#include <system_error>
#include <thread>
#include <type_traits>
#include <utility>
#include <vector>

#include "CommandContext.h"
#include "MemoryBudget.h"

namespace plm_cli {

// What knownCount() gives for inputs not yet counted (see parallelMapOver).
constexpr size_t kUnknownInputCount = SIZE_MAX;

struct MapPlan {
  // How much work input i is (its file size, say); heavier ones start
  // first. Null: input order.
  std::function<std::uint64_t(size_t)> weight;
  // One input at a time on the calling thread, each printed before the next
  // starts (for reports the library writes on stdout itself).
  bool oneAtATime = false;
  // Bytes input i holds at its peak while worked on (its decoded pixels).
  // Null: inputs are started whatever they hold.
  std::function<std::uint64_t(size_t)> memory;
};

// A one-line progress bar on the error stream, shown only when that is a
// terminal and there are enough inputs for it to be worth drawing (or their
// number is not known: then it counts). It steps aside while results are
// written.
class ProgressBar {
 public:
  static constexpr size_t kMinimumJobs = 5;

  // `wanted`: not turned off (--quiet, --no-progress).
  ProgressBar(std::FILE* stream, size_t total, bool wanted = true)
      : _stream(stream), _total(total), _enabled(wanted && total >= kMinimumJobs && isatty(fileno(stream))) {}
  ~ProgressBar() { hide(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool enabled() const { return _enabled; }
  void hide() {
    if (_enabled && _done > 0) std::fprintf(_stream, "\r\033[K");
  }
  void advance() {
    if (!_enabled) return;
    ++_done;
    if (_total == kUnknownInputCount) {
      std::fprintf(_stream, "\r%zu done", _done);
      std::fflush(_stream);
      return;
    }
    const int width = 40;
    // More done than counted when the count was only a guide: a full bar.
    const int filled = static_cast<int>(width * std::min(_done, _total) / (_total ? _total : 1));
    std::fprintf(_stream, "\r[%.*s%*s] %zu/%zu", filled, "########################################", width - filled, "",
                 _done, _total);
    std::fflush(_stream);
  }

 private:
  std::FILE* _stream;
  size_t _total;
  size_t _done = 0;
  bool _enabled;
};

// Whether a failure's reason is a lack of memory: the text of std::bad_alloc
// here, or the system's ENOMEM.
inline bool isOutOfMemoryReason(const std::string& reason) {
  return reason.find("out of memory") != std::string::npos || reason.find(std::strerror(ENOMEM)) != std::string::npos;
}

// The results of a command that can tell overload this (found by
// argument-dependent lookup); others are never worked on again.
template <typename Result>
bool ranOutOfMemory(const Result&) {
  return false;
}

namespace parallel_map_detail {

// Inputs worked on at once, and one worked on alone: an input that ran out
// of memory beside others waits for them to finish (no new one starts
// meanwhile) and is then worked on again with nothing beside it.
class AloneGate {
 public:
  void enter() {
    std::unique_lock<std::mutex> lock(_mutex);
    _changed.wait(lock, [&] { return _aloneWanted == 0; });
    ++_active;
  }
  void leave() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      --_active;
    }
    _changed.notify_all();
  }
  // Called between enter and leave; returns with the caller alone.
  void becomeAlone() {
    std::unique_lock<std::mutex> lock(_mutex);
    ++_aloneWanted;
    --_active;
    _changed.notify_all();
    _changed.wait(lock, [&] { return _active == 0 && !_alone; });
    _alone = true;
    ++_active;
  }
  void endAlone() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _alone = false;
      --_aloneWanted;
    }
    _changed.notify_all();
  }

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  size_t _active = 0;
  size_t _aloneWanted = 0;
  bool _alone = false;
};

// The text an exception leaves as the failure of its input.
inline std::string reasonOf(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::bad_alloc&) {
    return "out of memory";
  } catch (const std::exception& error) {
    return error.what();
  } catch (...) {
    return "unexpected failure";
  }
}

// An input's share of the memory budget; nothing for an input whose needs
// cannot be told (the work itself then fails or stays small).
inline MemoryBudget::Share shareFor(MemoryBudget* budget, const MapPlan& plan, size_t index) {
  if (!budget || !plan.memory) return MemoryBudget::Share();
  std::uint64_t bytes = 0;
  try {
    bytes = plan.memory(index);
  } catch (...) {
    bytes = 0;
  }
  return budget->take(bytes);
}

template <typename Worker, typename Failed>
auto runGuarded(Worker& worker, size_t index, Failed& failed) -> decltype(worker(index)) {
  try {
    return worker(index);
  } catch (...) {
    return failed(index, reasonOf(std::current_exception()));
  }
}

// The inputs admitted and not yet started, taken by turns the heaviest (of
// equal weights, the earliest) and the earliest. The heaviest alone would
// keep a light input near the front for last, and every result behind it
// (and every commit of a catalogue run) until the batch is nearly done; the
// earliest alone would start a few large files at the end last, with the
// other threads idle. Not thread-safe: the map holds its lock.
class StartOrder {
 public:
  void push(std::uint64_t weight, size_t index) {
    const Job job{weight, index};
    _byWeight.insert(job);
    _byIndex.insert(job);
  }
  bool pop(size_t& index) {
    if (_byIndex.empty()) return false;
    const Job job = _heaviestsTurn ? *_byWeight.begin() : *_byIndex.begin();
    _heaviestsTurn = !_heaviestsTurn;
    _byWeight.erase(job);
    _byIndex.erase(job);
    index = job.index;
    return true;
  }

 private:
  struct Job {
    std::uint64_t weight;
    size_t index;
  };
  struct Heavier {
    bool operator()(const Job& a, const Job& b) const {
      return a.weight != b.weight ? a.weight > b.weight : a.index < b.index;
    }
  };
  struct Earlier {
    bool operator()(const Job& a, const Job& b) const { return a.index < b.index; }
  };
  std::set<Job, Heavier> _byWeight;
  std::set<Job, Earlier> _byIndex;
  bool _heaviestsTurn = true;
};

// How many inputs the feeder admits before it lets the workers know, unless
// the next may keep it waiting: enough for the heaviest of a batch to be
// seen before the first workers start.
constexpr size_t kAdmittedPerCall = 64;

// Enough results waiting to keep every thread busy behind a slow input, few
// enough that waiting results stay a small, fixed amount of memory.
constexpr size_t kMinimumWindow = 1024;
constexpr size_t kWindowPerWorker = 4;
constexpr size_t kMaximumWindow = 4096;

// A known number of inputs.
struct CountedInputs {
  size_t count;
  bool exists(size_t index) const { return index < count; }
  bool mayWait(size_t) const { return false; }
  size_t knownCount() const { return count; }
};

}  // namespace parallel_map_detail

// How far the map reads ahead of the result it prints: while input i is
// printed, no input past i + kMaxInputsAhead is asked for.
constexpr size_t kMaxInputsAhead = parallel_map_detail::kMaximumWindow;

// The same over inputs that need not be known in advance, for batches read
// as they go. `inputs` has `bool exists(size_t i)`, asked for i = 0, 1, 2,
// ... in order by one thread at a time (an index may be asked again), which
// may wait for input i to arrive; `bool mayWait(size_t i)`, whether asking
// for i might wait; and `size_t knownCount()`, their number or
// kUnknownInputCount (a guide: every input that exists is still mapped when
// it is wrong). Input i is no longer used once input
// i + kMaxInputsAhead + 1 has been asked for.
template <typename Inputs, typename MakeWorker, typename Failed, typename Emit>
void parallelMapOver(const CommandContext& context, Inputs& inputs, const MapPlan& plan, MakeWorker makeWorker,
                     Failed failed, Emit emit);

template <typename MakeWorker, typename Failed, typename Emit>
void parallelMap(const CommandContext& context, size_t count, const MapPlan& plan, MakeWorker makeWorker, Failed failed,
                 Emit emit) {
  parallel_map_detail::CountedInputs inputs{count};
  parallelMapOver(context, inputs, plan, makeWorker, failed, emit);
}

template <typename Inputs, typename MakeWorker, typename Failed, typename Emit>
void parallelMapOver(const CommandContext& context, Inputs& inputs, const MapPlan& plan, MakeWorker makeWorker,
                     Failed failed, Emit emit) {
  using Worker = decltype(makeWorker());
  using Result = std::decay_t<decltype(std::declval<Worker&>()(size_t{}))>;
  namespace detail = parallel_map_detail;

  const size_t count = inputs.knownCount();
  ProgressBar progress(context.err(), count, context.progressWanted());
  auto print = [&](size_t index, Result&& result) {
    progress.hide();
    emit(index, std::move(result));
    if (progress.enabled()) std::fflush(context.out());
    progress.advance();
  };

  const unsigned threads = plan.oneAtATime ? 1 : context.workerCount(count);
  if (threads <= 1) {
    Worker worker = makeWorker();
    for (size_t index = 0; inputs.exists(index); ++index) print(index, detail::runGuarded(worker, index, failed));
    return;
  }

  const size_t window =
      std::min(detail::kMaximumWindow, std::max(detail::kMinimumWindow, detail::kWindowPerWorker * threads));
  std::mutex mutex;
  std::condition_variable workAvailable;  // for the workers
  std::condition_variable roomAhead;      // for the feeder
  std::condition_variable resultReady;    // for this thread
  // Under `mutex`:
  detail::StartOrder queue;
  size_t admitted = 0;  // inputs [0, admitted) exist and were queued
  bool ended = false;   // no input `admitted`
  // Sized by the window, not by the count: a count known in advance only
  // guides the threads and the progress bar.
  std::vector<std::optional<Result>> waiting(window);
  size_t printed = 0;
  bool stopping = false;
  std::exception_ptr lost;  // what broke a thread outside any input's work

  std::optional<MemoryBudget> budget;
  if (plan.memory) budget.emplace(defaultMemoryBudget());

  // Workers that cannot be made (no memory for one more) leave fewer
  // threads; without any, the error is the batch's.
  std::vector<Worker> workers;
  workers.reserve(threads);
  for (unsigned i = 0; i < threads; ++i) {
    try {
      workers.push_back(makeWorker());
    } catch (const std::bad_alloc&) {
      if (workers.empty()) throw;
      break;
    }
  }
  detail::AloneGate gate;

  auto failHere = [&](std::exception_ptr thrown) {
    std::lock_guard<std::mutex> lock(mutex);
    if (!lost) lost = thrown;
    stopping = true;
    resultReady.notify_one();
  };

  // Reads the inputs in order, outside the lock (a list on a pipe may keep
  // it waiting), never further than the window ahead of the printing.
  auto feed = [&] {
    try {
      size_t unannounced = 0;
      for (size_t index = 0;; ++index) {
        {
          std::unique_lock<std::mutex> lock(mutex);
          if (unannounced > 0 &&
              (unannounced >= detail::kAdmittedPerCall || index >= printed + window || inputs.mayWait(index))) {
            workAvailable.notify_all();
            unannounced = 0;
          }
          roomAhead.wait(lock, [&] { return stopping || index < printed + window; });
          if (stopping) return;
        }
        const bool exists = inputs.exists(index);
        const std::uint64_t weight = exists && plan.weight ? plan.weight(index) : 0;
        std::lock_guard<std::mutex> lock(mutex);
        if (!exists) {
          ended = true;
          workAvailable.notify_all();
          resultReady.notify_one();
          return;
        }
        queue.push(weight, index);
        admitted = index + 1;
        ++unannounced;
      }
    } catch (...) {
      failHere(std::current_exception());
    }
  };

  auto drain = [&](Worker& worker) {
    try {
      for (;;) {
        size_t index = 0;
        {
          std::unique_lock<std::mutex> lock(mutex);
          for (;;) {
            if (stopping) return;
            if (queue.pop(index)) break;
            if (ended) return;
            workAvailable.wait(lock);
          }
        }
        std::optional<Result> result;
        {
          const MemoryBudget::Share share = detail::shareFor(budget ? &*budget : nullptr, plan, index);
          gate.enter();
          result.emplace(detail::runGuarded(worker, index, failed));
          if (ranOutOfMemory(*result)) {
            result.reset();
            gate.becomeAlone();
            result.emplace(detail::runGuarded(worker, index, failed));
            gate.endAlone();
          }
          gate.leave();
        }
        {
          std::lock_guard<std::mutex> lock(mutex);
          waiting[index % waiting.size()].emplace(std::move(*result));
        }
        resultReady.notify_one();
      }
    } catch (...) {
      failHere(std::current_exception());
    }
  };

  // Joins the threads however this function is left: a thread still
  // joinable at its destruction would end the process.
  struct Pool {
    std::vector<std::thread> threads;
    std::function<void()> stop;
    ~Pool() {
      stop();
      for (std::thread& thread : threads)
        if (thread.joinable()) thread.join();
    }
  } pool;
  pool.stop = [&] {
    {
      std::lock_guard<std::mutex> lock(mutex);
      stopping = true;
    }
    workAvailable.notify_all();
    roomAhead.notify_all();
  };
  pool.threads.reserve(workers.size() + 1);
  // Workers first, the feeder last: until it runs no input is taken, so a
  // system that grants no thread at all leaves the batch to this thread.
  bool started = true;
  for (Worker& worker : workers) {
    try {
      pool.threads.emplace_back([&drain, &worker] { drain(worker); });
    } catch (const std::system_error&) {
      // The system grants fewer threads than asked for: go on with those.
      break;
    } catch (const std::bad_alloc&) {
      break;
    }
  }
  if (pool.threads.empty()) {
    started = false;
  } else {
    try {
      pool.threads.emplace_back(feed);
    } catch (const std::system_error&) {
      started = false;
    } catch (const std::bad_alloc&) {
      started = false;
    }
  }
  if (!started) {
    pool.stop();
    for (std::thread& thread : pool.threads) thread.join();
    pool.threads.clear();
    for (size_t index = 0; inputs.exists(index); ++index)
      print(index, detail::runGuarded(workers.front(), index, failed));
    return;
  }

  bool unflushed = false;
  std::unique_lock<std::mutex> lock(mutex);
  for (;;) {
    if (lost) std::rethrow_exception(lost);
    if (printed == admitted && ended) break;
    std::optional<Result>* slot = printed < admitted ? &waiting[printed % waiting.size()] : nullptr;
    if (!slot || !*slot) {
      // Nothing more to print for now: let what was printed reach its reader.
      if (unflushed) {
        lock.unlock();
        std::fflush(context.out());
        unflushed = false;
        lock.lock();
        continue;
      }
      resultReady.wait(lock);
      continue;
    }
    Result result = std::move(**slot);
    slot->reset();
    const size_t index = printed++;
    lock.unlock();
    roomAhead.notify_one();
    print(index, std::move(result));
    unflushed = true;
    lock.lock();
  }
}

}  // namespace plm_cli

#endif
