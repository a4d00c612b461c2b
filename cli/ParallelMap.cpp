#include "ParallelMap.h"

#include <cstdio>
#include <new>

#include "ProgressBar.h"

namespace plm_cli {

namespace parallel_map_detail {

std::string reasonOf(std::exception_ptr thrown) {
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

}  // namespace parallel_map_detail

namespace {

// The jobs as the command shows their results: the progress bar steps aside
// while one is printed, and what was printed reaches its reader before the
// bar is drawn again.
class ShownJobs final : public PoolJobs {
 public:
  ShownJobs(PoolJobs& jobs, ProgressBar& bar, std::FILE* out) : _jobs(jobs), _bar(bar), _out(out) {}
  void reserve(size_t window) override { _jobs.reserve(window); }
  void addWorker() override { _jobs.addWorker(); }
  void work(size_t worker, size_t index) override { _jobs.work(worker, index); }
  bool shortOfMemory(size_t index) const override { return _jobs.shortOfMemory(index); }
  void take(size_t index) override { _jobs.take(index); }
  void deliver(size_t index) override {
    _bar.hide();
    _jobs.deliver(index);
    if (_bar.enabled()) std::fflush(_out);
  }

 private:
  PoolJobs& _jobs;
  ProgressBar& _bar;
  std::FILE* _out;
};

}  // namespace

void runParallelMap(const CommandContext& context, PoolInputs& inputs, const MapPlan& plan, PoolJobs& jobs) {
  const size_t count = inputs.knownCount();
  ProgressBar bar(context.err(), count, context.progressWanted());
  ShownJobs shown(jobs, bar, context.out());
  PoolSettings settings;
  settings.threads = plan.oneAtATime ? 1 : context.workerCount(count);
  settings.weight = plan.weight;
  if (settings.threads > 1 && plan.memory) {
    settings.memory = plan.memory;
    settings.memoryBudget = defaultMemoryBudget();
  }
  settings.progress = [&bar](size_t done, size_t total) { bar.show(done, total); };
  settings.caughtUp = [&context] { std::fflush(context.out()); };
  runPool(inputs, settings, shown);
}

}  // namespace plm_cli
