// A small pool of threads that works on a batch of inputs and hands the
// results back in input order, each as soon as it and all before it are
// done. It never sees a result: the jobs keep them (ParallelMap.h does, for
// any result type), and the pool says which input to work on, with which
// worker, and when to hand which result back.
//
//   struct Jobs : PoolJobs { ... };          // workers and result slots
//   PoolSettings settings;
//   settings.threads = 4;
//   settings.progress = [](size_t done, size_t total) { ... };  // after each result
//   runPool(inputs, settings, jobs);         // returns once every result is handed back
//
// Heavier inputs are started early, so that a few large files near the end
// do not leave the other threads idle: every other input started is the
// heaviest within a window ahead of the next result to hand back, the others
// go in input order (StartOrder.h), so results start at once and keep
// coming. No more than the window's results wait, however many inputs there
// are.
//
// An input that ran out of memory beside others (the jobs tell) is worked on
// once more alone, once the others have finished theirs. Workers that cannot
// be made, or threads the system will not start, leave fewer threads, down
// to the calling one. Where the settings say what an input holds in memory,
// the inputs worked on at once stay within a budget (MemoryBudget.h).
//
// A failure outside an input's work (handing a result back, reading the
// inputs) ends the run: the pool stops its threads and throws it on.
#ifndef PLM_CLI_WORK_POOL_H
#define PLM_CLI_WORK_POOL_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <thread>

namespace plm_cli {

// What knownCount() gives for inputs not yet counted.
constexpr size_t kUnknownInputCount = SIZE_MAX;

// How far the pool reads ahead of the result it hands back: while input i
// is handed back, no input past i + kMaxInputsAhead is asked for.
constexpr size_t kMaxInputsAhead = 4096;

// The inputs, which need not be known in advance.
class PoolInputs {
 public:
  virtual ~PoolInputs() = default;
  // Whether there is an input `index`; asked for 0, 1, 2, ... in order by
  // one thread at a time (an index may be asked again). May wait for the
  // input to arrive. Input i is no longer used once input
  // i + kMaxInputsAhead + 1 has been asked for.
  virtual bool exists(size_t index) = 0;
  // Whether exists(index) might wait.
  virtual bool mayWait(size_t index) const = 0;
  // Their number, or kUnknownInputCount: a guide (every input that exists
  // is still worked on when it is wrong).
  virtual size_t knownCount() const = 0;
};

// The work and its results, kept by the caller. Input i's result lives in
// slot i % window between work() and take().
class PoolJobs {
 public:
  virtual ~PoolJobs() = default;
  // Room for `window` results; called once, before anything else.
  virtual void reserve(size_t window) = 0;
  // One more worker (worker numbers count from 0); throws std::bad_alloc
  // when none can be made.
  virtual void addWorker() = 0;
  // Input `index` worked on by worker `worker` (one thread a worker at a
  // time), its result, or its failure, put in its slot.
  virtual void work(size_t worker, size_t index) = 0;
  // Whether the result in input `index`'s slot says it ran out of memory.
  virtual bool shortOfMemory(size_t index) const = 0;
  // Moves input `index`'s result out of its slot; quick (the pool's lock is
  // held).
  virtual void take(size_t index) = 0;
  // Hands the result taken last back, on the calling thread.
  virtual void deliver(size_t index) = 0;
};

struct PoolSettings {
  // Threads to work on the inputs; 1: all on the calling thread, in order.
  unsigned threads = 1;
  // How much work input i is (its file size, say); heavier ones start
  // first. Null: input order.
  std::function<std::uint64_t(size_t)> weight;
  // Bytes input i holds at its peak while worked on, within `memoryBudget`
  // together. Null: inputs are started whatever they hold.
  std::function<std::uint64_t(size_t)> memory;
  std::uint64_t memoryBudget = 0;
  // Called on the calling thread after each result is handed back, with
  // the results handed back so far and the inputs' knownCount().
  std::function<void(size_t done, size_t total)> progress;
  // Called on the calling thread when it has handed back every result
  // ready and is about to wait for more (a time to flush what was written).
  std::function<void()> caughtUp;
  // Starts a thread; throws std::system_error when the system will not.
  // Null: std::thread.
  std::function<std::thread(std::function<void()>)> startThread;
};

void runPool(PoolInputs& inputs, const PoolSettings& settings, PoolJobs& jobs);

}  // namespace plm_cli

#endif
