#include "WorkPool.h"

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <utility>
#include <vector>

#include "MemoryBudget.h"
#include "StartOrder.h"

namespace plm_cli {

namespace {

// How many inputs the feeder admits before it lets the workers know, unless
// the next may keep it waiting: enough for the heaviest of a batch to be
// seen before the first workers start.
constexpr size_t kAdmittedPerCall = 64;

// Enough results waiting to keep every thread busy behind a slow input, few
// enough that waiting results stay a small, fixed amount of memory.
constexpr size_t kMinimumWindow = 1024;
constexpr size_t kWindowPerWorker = 4;
static_assert(kMinimumWindow <= kMaxInputsAhead, "the window is what the pool reads ahead");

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

  // Inside the gate for its lifetime, whatever leaves the scope: a worker
  // that left without saying so would keep one that wants to be alone
  // waiting for ever.
  class Inside {
   public:
    explicit Inside(AloneGate& gate) : _gate(gate) { _gate.enter(); }
    ~Inside() {
      if (_alone) _gate.endAlone();
      _gate.leave();
    }
    Inside(const Inside&) = delete;
    Inside& operator=(const Inside&) = delete;
    void becomeAlone() {
      _gate.becomeAlone();
      _alone = true;
    }

   private:
    AloneGate& _gate;
    bool _alone = false;
  };

 private:
  std::mutex _mutex;
  std::condition_variable _changed;
  size_t _active = 0;
  size_t _aloneWanted = 0;
  bool _alone = false;
};

std::thread startThread(const PoolSettings& settings, std::function<void()> body) {
  return settings.startThread ? settings.startThread(std::move(body)) : std::thread(std::move(body));
}

// Every input on the calling thread, in order, by worker 0.
void runHere(PoolInputs& inputs, const PoolSettings& settings, PoolJobs& jobs, size_t total) {
  size_t done = 0;
  for (size_t index = 0; inputs.exists(index); ++index) {
    jobs.work(0, index);
    jobs.take(index);
    jobs.deliver(index);
    if (settings.progress) settings.progress(++done, total);
  }
}

// One run on several threads: a feeder reads the inputs in order and queues
// them, workers take them from the queue, and the calling thread hands the
// results back in order. Its destruction stops and joins the threads
// however the run is left: a thread still joinable at its destruction would
// end the process.
class ThreadedRun {
 public:
  ThreadedRun(PoolInputs& inputs, const PoolSettings& settings, PoolJobs& jobs, size_t window)
      : _inputs(inputs), _settings(settings), _jobs(jobs), _window(window), _ready(window, false) {
    if (settings.memory) _budget.emplace(settings.memoryBudget);
  }
  ~ThreadedRun() {
    stop();
    joinAll();
  }
  ThreadedRun(const ThreadedRun&) = delete;
  ThreadedRun& operator=(const ThreadedRun&) = delete;

  // Workers first, the feeder last: until it runs no input is taken, so a
  // system that grants no thread at all leaves the batch to the caller.
  // False when not even that many started (the threads are gone then).
  bool start(size_t workers) {
    _threads.reserve(workers + 1);
    for (size_t worker = 0; worker < workers; ++worker) {
      try {
        _threads.push_back(startThread(_settings, [this, worker] { drain(worker); }));
      } catch (const std::system_error&) {
        break;  // the system grants fewer threads than asked for: go on with those
      } catch (const std::bad_alloc&) {
        break;
      }
    }
    bool started = !_threads.empty();
    if (started) {
      try {
        _threads.push_back(startThread(_settings, [this] { feed(); }));
      } catch (const std::system_error&) {
        started = false;
      } catch (const std::bad_alloc&) {
        started = false;
      }
    }
    if (!started) {
      stop();
      joinAll();
    }
    return started;
  }

  void deliverAll(size_t total) {
    size_t done = 0;
    bool unflushed = false;
    std::unique_lock<std::mutex> lock(_mutex);
    for (;;) {
      if (_lost) std::rethrow_exception(_lost);
      if (_delivered == _admitted && _ended) break;
      const bool ready = _delivered < _admitted && _ready[_delivered % _window];
      if (!ready) {
        // Nothing more to hand back for now: let what was written reach its reader.
        if (unflushed) {
          lock.unlock();
          if (_settings.caughtUp) _settings.caughtUp();
          unflushed = false;
          lock.lock();
          continue;
        }
        _resultReady.wait(lock);
        continue;
      }
      _ready[_delivered % _window] = false;
      _jobs.take(_delivered);
      const size_t index = _delivered++;
      lock.unlock();
      _roomAhead.notify_one();
      _jobs.deliver(index);
      if (_settings.progress) _settings.progress(++done, total);
      unflushed = true;
      lock.lock();
    }
  }

 private:
  void stop() {
    {
      std::lock_guard<std::mutex> lock(_mutex);
      _stopping = true;
    }
    _workAvailable.notify_all();
    _roomAhead.notify_all();
  }
  void joinAll() {
    for (std::thread& thread : _threads)
      if (thread.joinable()) thread.join();
    _threads.clear();
  }
  void failHere(std::exception_ptr thrown) {
    std::lock_guard<std::mutex> lock(_mutex);
    if (!_lost) _lost = thrown;
    _stopping = true;
    _resultReady.notify_one();
  }

  // Reads the inputs in order, outside the lock (a list on a pipe may keep
  // it waiting), never further than the window ahead of the results handed
  // back.
  void feed() {
    try {
      size_t unannounced = 0;
      for (size_t index = 0;; ++index) {
        {
          std::unique_lock<std::mutex> lock(_mutex);
          if (unannounced > 0 &&
              (unannounced >= kAdmittedPerCall || index >= _delivered + _window || _inputs.mayWait(index))) {
            _workAvailable.notify_all();
            unannounced = 0;
          }
          _roomAhead.wait(lock, [&] { return _stopping || index < _delivered + _window; });
          if (_stopping) return;
        }
        const bool exists = _inputs.exists(index);
        const std::uint64_t weight = exists && _settings.weight ? _settings.weight(index) : 0;
        std::lock_guard<std::mutex> lock(_mutex);
        if (!exists) {
          _ended = true;
          _workAvailable.notify_all();
          _resultReady.notify_one();
          return;
        }
        _queue.push(weight, index);
        _admitted = index + 1;
        ++unannounced;
      }
    } catch (...) {
      failHere(std::current_exception());
    }
  }

  // An input's share of the memory budget; nothing for an input whose needs
  // cannot be told (the work itself then fails or stays small).
  MemoryBudget::Share shareFor(size_t index) {
    if (!_budget) return MemoryBudget::Share();
    std::uint64_t bytes = 0;
    try {
      bytes = _settings.memory(index);
    } catch (...) {
      bytes = 0;
    }
    return _budget->take(bytes);
  }

  void drain(size_t worker) {
    try {
      for (;;) {
        size_t index = 0;
        {
          std::unique_lock<std::mutex> lock(_mutex);
          for (;;) {
            if (_stopping) return;
            if (_queue.pop(index)) break;
            if (_ended) return;
            _workAvailable.wait(lock);
          }
        }
        {
          const MemoryBudget::Share share = shareFor(index);
          AloneGate::Inside inside(_gate);
          _jobs.work(worker, index);
          if (_jobs.shortOfMemory(index)) {
            inside.becomeAlone();
            _jobs.work(worker, index);
          }
        }
        {
          std::lock_guard<std::mutex> lock(_mutex);
          _ready[index % _window] = true;
        }
        _resultReady.notify_one();
      }
    } catch (...) {
      failHere(std::current_exception());
    }
  }

  PoolInputs& _inputs;
  const PoolSettings& _settings;
  PoolJobs& _jobs;
  const size_t _window;
  std::optional<MemoryBudget> _budget;
  AloneGate _gate;
  std::vector<std::thread> _threads;

  std::mutex _mutex;
  std::condition_variable _workAvailable;  // for the workers
  std::condition_variable _roomAhead;      // for the feeder
  std::condition_variable _resultReady;    // for the calling thread
  // Under _mutex:
  StartOrder _queue;
  size_t _admitted = 0;      // inputs [0, _admitted) exist and were queued
  bool _ended = false;       // no input _admitted
  std::vector<bool> _ready;  // whether slot i % window holds input i's result
  size_t _delivered = 0;
  bool _stopping = false;
  std::exception_ptr _lost;  // what broke a thread outside any input's work
};

}  // namespace

void runPool(PoolInputs& inputs, const PoolSettings& settings, PoolJobs& jobs) {
  const size_t total = inputs.knownCount();
  if (settings.threads <= 1) {
    jobs.reserve(1);
    jobs.addWorker();
    runHere(inputs, settings, jobs, total);
    return;
  }

  const size_t window =
      std::min(kMaxInputsAhead, std::max(kMinimumWindow, kWindowPerWorker * static_cast<size_t>(settings.threads)));
  jobs.reserve(window);
  // Workers that cannot be made (no memory for one more) leave fewer
  // threads; without any, the error is the run's.
  size_t workers = 0;
  for (; workers < settings.threads; ++workers) {
    try {
      jobs.addWorker();
    } catch (const std::bad_alloc&) {
      if (workers == 0) throw;
      break;
    }
  }
  ThreadedRun run(inputs, settings, jobs, window);
  if (!run.start(workers)) {
    runHere(inputs, settings, jobs, total);
    return;
  }
  run.deliverAll(total);
}

}  // namespace plm_cli
