// Works on the inputs of a command with a few threads and hands the results
// back in input order, each as soon as it and all before it are done:
//
//   parallelMap(context, inputs.size(), MapPlan{weightOfFile},
//               [&] { return Worker(...); },                    // one per thread, built once
//               [&](size_t i, const std::string& why) { ... },  // the result of an input that threw
//               [&](size_t i, Result&& result) { ... });        // print it; called on this thread
//   parallelMapOver(context, inputStream, plan, ...);           // the same over inputs read as they go
//
// Each worker holds its own state (an indexer, a profile): the library objects
// are not shared between threads. The scheduling is the work pool's
// (WorkPool.h: heavier inputs early, results in order, a memory budget, an
// input short of memory worked on again alone, fewer threads where the
// system grants fewer); this header only keeps the results of the command's
// type, and the command's side of a run is its threads (--jobs), the progress
// bar on a terminal (ProgressBar.h) and the flushing of what was printed.
//
// An input whose work throws is not the end of the batch: std::bad_alloc
// becomes "out of memory", any other exception its what(), and `failed`
// turns that into the input's result. A result that says it ran out of
// memory (ranOutOfMemory, overloaded for the command's result type) is
// worked on once more alone. Workers that cannot be made leave fewer
// threads, down to this one.
#ifndef PLM_CLI_PARALLEL_MAP_H
#define PLM_CLI_PARALLEL_MAP_H

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <exception>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "CommandContext.h"
#include "MemoryBudget.h"
#include "WorkPool.h"

namespace plm_cli {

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

// The command's run of the pool over `inputs`: threads from the context
// (one for plan.oneAtATime), the progress bar, the flushing of the output.
void runParallelMap(const CommandContext& context, PoolInputs& inputs, const MapPlan& plan, PoolJobs& jobs);

namespace parallel_map_detail {

// The text an exception leaves as the failure of its input.
std::string reasonOf(std::exception_ptr thrown);

// Any type with exists, mayWait and knownCount, as the pool takes inputs.
template <typename Inputs>
class InputsOf final : public PoolInputs {
 public:
  explicit InputsOf(Inputs& inputs) : _inputs(inputs) {}
  bool exists(size_t index) override { return _inputs.exists(index); }
  bool mayWait(size_t index) const override { return _inputs.mayWait(index); }
  size_t knownCount() const override { return _inputs.knownCount(); }

 private:
  Inputs& _inputs;
};

// A known number of inputs.
struct CountedInputs {
  size_t count;
  bool exists(size_t index) const { return index < count; }
  bool mayWait(size_t) const { return false; }
  size_t knownCount() const { return count; }
};

// The workers and the waiting results, of the command's types.
template <typename MakeWorker, typename Failed, typename Emit>
class TypedJobs final : public PoolJobs {
 public:
  using Worker = decltype(std::declval<MakeWorker&>()());
  using Result = std::decay_t<decltype(std::declval<Worker&>()(size_t{}))>;

  TypedJobs(MakeWorker& makeWorker, Failed& failed, Emit& emit)
      : _makeWorker(makeWorker), _failed(failed), _emit(emit) {}

  void reserve(size_t window) override { _slots.resize(window); }
  void addWorker() override { _workers.push_back(_makeWorker()); }
  void work(size_t worker, size_t index) override {
    std::optional<Result>& slot = slotOf(index);
    slot.reset();
    try {
      slot.emplace(_workers[worker](index));
    } catch (...) {
      slot.emplace(_failed(index, reasonOf(std::current_exception())));
    }
  }
  bool shortOfMemory(size_t index) const override { return ranOutOfMemory(*_slots[index % _slots.size()]); }
  void take(size_t index) override {
    _taken = std::move(slotOf(index));
    slotOf(index).reset();
  }
  void deliver(size_t index) override {
    Result result = std::move(*_taken);
    _taken.reset();
    _emit(index, std::move(result));
  }

 private:
  std::optional<Result>& slotOf(size_t index) { return _slots[index % _slots.size()]; }

  MakeWorker& _makeWorker;
  Failed& _failed;
  Emit& _emit;
  std::vector<Worker> _workers;
  std::vector<std::optional<Result>> _slots;  // sized by the window, not by the count
  std::optional<Result> _taken;
};

}  // namespace parallel_map_detail

// The same over inputs that need not be known in advance, for batches read
// as they go. `inputs` has `bool exists(size_t i)`, `bool mayWait(size_t i)`
// and `size_t knownCount()`, as PoolInputs says (an InputStream, say).
template <typename Inputs, typename MakeWorker, typename Failed, typename Emit>
void parallelMapOver(const CommandContext& context, Inputs& inputs, const MapPlan& plan, MakeWorker makeWorker,
                     Failed failed, Emit emit) {
  parallel_map_detail::InputsOf<Inputs> source(inputs);
  parallel_map_detail::TypedJobs<MakeWorker, Failed, Emit> jobs(makeWorker, failed, emit);
  runParallelMap(context, source, plan, jobs);
}

template <typename MakeWorker, typename Failed, typename Emit>
void parallelMap(const CommandContext& context, size_t count, const MapPlan& plan, MakeWorker makeWorker, Failed failed,
                 Emit emit) {
  parallel_map_detail::CountedInputs inputs{count};
  parallelMapOver(context, inputs, plan, makeWorker, failed, emit);
}

}  // namespace plm_cli

#endif
