// The work pool itself, without a command: results handed back in order
// whatever the work's delays, progress after each, an input short of memory
// worked on again with nothing beside it, the memory budget, fewer threads
// where the system starts fewer, and a failure outside the work ending the
// run.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "WorkPool.h"

namespace {

using plm_cli::PoolInputs;
using plm_cli::PoolJobs;
using plm_cli::PoolSettings;
using plm_cli::runPool;

struct Inputs : PoolInputs {
  size_t count = 0;
  size_t known = plm_cli::kUnknownInputCount;
  size_t failAt = SIZE_MAX;  // reading this input throws
  bool exists(size_t index) override {
    if (index == failAt) throw std::runtime_error("list gone");
    return index < count;
  }
  bool mayWait(size_t) const override { return false; }
  size_t knownCount() const override { return known; }
};

// Results are the input's number as text; `work` may be slowed or made to
// run short of memory by the test.
struct Jobs : PoolJobs {
  std::vector<std::string> slots;
  std::vector<std::string> delivered;
  std::vector<size_t> deliveredIndices;
  size_t workers = 0;
  std::function<bool(size_t worker, size_t index)> shortOfMemoryAt;  // before the result is kept
  std::function<void(size_t index)> slowly;
  std::mutex mutex;
  std::set<std::thread::id> threadsWorking;
  std::vector<unsigned> attempts;
  std::string taken;

  void reserve(size_t window) override { slots.assign(window, ""); }
  void addWorker() override { ++workers; }
  void work(size_t worker, size_t index) override {
    {
      std::lock_guard<std::mutex> lock(mutex);
      threadsWorking.insert(std::this_thread::get_id());
      if (attempts.size() <= index) attempts.resize(index + 1);
      ++attempts[index];
    }
    if (slowly) slowly(index);
    const bool shortOfMemory = shortOfMemoryAt && shortOfMemoryAt(worker, index);
    slots[index % slots.size()] = shortOfMemory ? "short" : std::to_string(index);
  }
  bool shortOfMemory(size_t index) const override { return slots[index % slots.size()] == "short"; }
  void take(size_t index) override { taken = std::move(slots[index % slots.size()]); }
  void deliver(size_t index) override {
    delivered.push_back(std::move(taken));
    deliveredIndices.push_back(index);
  }
};

void expectAllInOrder(const Jobs& jobs, size_t count, const std::string& what) {
  ASSERT_EQ(jobs.delivered.size(), count) << what;
  for (size_t i = 0; i < count; ++i) {
    ASSERT_EQ(jobs.deliveredIndices[i], i) << what;
    ASSERT_EQ(jobs.delivered[i], std::to_string(i)) << what;
  }
}

// Random delays make the inputs finish in any order; more inputs than one
// window of waiting results makes slots be used again. Progress is told
// once a result, in order, with the inputs' own count (a guide, whether it
// is right, unknown or wrong).
TEST(WorkPool, ResultsComeInOrderUnderRandomDelaysWithProgressAfterEach) {
  const size_t kInputs = 1500;
  struct Case {
    const char* name;
    unsigned threads;
    size_t known;
    bool weighted;
  };
  const Case kCases[] = {
      {"one thread", 1, kInputs, false},
      {"three threads, count unknown", 3, plm_cli::kUnknownInputCount, true},
      {"eight threads, count too small", 8, 10, true},
      {"eight threads, input order", 8, kInputs, false},
  };
  for (const Case& c : kCases) {
    Inputs inputs;
    inputs.count = kInputs;
    inputs.known = c.known;
    Jobs jobs;
    jobs.slowly = [](size_t index) {
      // Every input its own delay, up to 200 µs, the same from run to run.
      std::mt19937 random(static_cast<std::uint32_t>(index));
      std::this_thread::sleep_for(std::chrono::microseconds(random() % 200));
    };
    std::vector<size_t> progress;
    bool totalRight = true;
    PoolSettings settings;
    settings.threads = c.threads;
    if (c.weighted) settings.weight = [](size_t i) { return static_cast<std::uint64_t>((i * 7919) % 101); };
    settings.progress = [&](size_t done, size_t total) {
      progress.push_back(done);
      if (total != c.known) totalRight = false;
    };
    runPool(inputs, settings, jobs);
    expectAllInOrder(jobs, kInputs, c.name);
    ASSERT_EQ(progress.size(), kInputs) << c.name;
    for (size_t i = 0; i < kInputs; ++i) ASSERT_EQ(progress[i], i + 1) << c.name;
    EXPECT_TRUE(totalRight) << c.name;
    EXPECT_LE(jobs.workers, c.threads) << c.name;
  }
}

// The input that ran short beside others is worked on again once the others
// have left, and nothing starts beside it meanwhile; every other input is
// worked on once.
TEST(WorkPool, AnInputShortOfMemoryIsWorkedOnAgainAlone) {
  const size_t kInputs = 200;
  const size_t kShort = 37;
  Inputs inputs;
  inputs.count = kInputs;
  Jobs jobs;
  std::atomic<int> running{0};
  std::atomic<bool> aloneNow{false};
  std::atomic<bool> besideOthersWhenAlone{false};
  std::atomic<int> shortAttempts{0};
  jobs.slowly = [&](size_t index) {
    const int beside = ++running;
    if (aloneNow) besideOthersWhenAlone = true;  // started beside the one alone
    if (index == kShort && ++shortAttempts == 2) {
      // The second time: the others have left, and none starts meanwhile.
      if (beside != 1) besideOthersWhenAlone = true;
      aloneNow = true;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      aloneNow = false;
    } else {
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    }
    --running;
  };
  // The first time, beside the others, it runs short.
  jobs.shortOfMemoryAt = [&](size_t, size_t index) { return index == kShort && shortAttempts == 1; };
  PoolSettings settings;
  settings.threads = 6;
  runPool(inputs, settings, jobs);
  expectAllInOrder(jobs, kInputs, "short of memory");
  EXPECT_EQ(shortAttempts.load(), 2);
  EXPECT_FALSE(besideOthersWhenAlone);
  for (size_t i = 0; i < kInputs; ++i) EXPECT_EQ(jobs.attempts[i], i == kShort ? 2u : 1u) << i;
}

// What the inputs worked on at once hold together stays within the budget;
// an input that asks for more than the whole budget has all of it, alone.
TEST(WorkPool, InputsWorkedOnAtOnceStayWithinTheMemoryBudget) {
  const size_t kInputs = 300;
  const std::uint64_t kBudget = 100;
  struct Case {
    const char* name;
    std::uint64_t (*memory)(size_t index);
  };
  const Case kCases[] = {
      {"a third of the budget each", [](size_t) { return std::uint64_t{33}; }},
      {"more than half each", [](size_t) { return std::uint64_t{60}; }},
      {"one larger than the whole budget", [](size_t i) { return i == 50 ? std::uint64_t{1000} : std::uint64_t{10}; }},
      {"none told", [](size_t) { return std::uint64_t{0}; }},
  };
  for (const Case& c : kCases) {
    Inputs inputs;
    inputs.count = kInputs;
    Jobs jobs;
    std::mutex mutex;
    std::uint64_t held = 0;
    bool overBudget = false;
    jobs.slowly = [&](size_t index) {
      const std::uint64_t share = std::min(c.memory(index), kBudget);
      {
        std::lock_guard<std::mutex> lock(mutex);
        held += share;
        if (held > kBudget) overBudget = true;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(100));
      std::lock_guard<std::mutex> lock(mutex);
      held -= share;
    };
    PoolSettings settings;
    settings.threads = 6;
    settings.memory = c.memory;
    settings.memoryBudget = kBudget;
    runPool(inputs, settings, jobs);
    expectAllInOrder(jobs, kInputs, c.name);
    EXPECT_FALSE(overBudget) << c.name;
  }
}

// A system that refuses to start a thread: the workers started until then
// go on with the feeder, if that starts; else every input is worked on by
// the calling thread. Either way nothing is lost and the order holds.
TEST(WorkPool, ThreadsTheSystemWillNotStartLeaveFewer) {
  const size_t kInputs = 300;
  struct Case {
    const char* name;
    size_t refused;        // the first start refused (worker starts come first, then the feeder's)
    bool refusesAfter;     // and every start after it
    size_t mostThreads;    // threads that may work on inputs
    bool onCallingThread;  // all the work done by the caller
  };
  const Case kCases[] = {
      {"no thread at all", 0, true, 1, true},
      {"a worker but no feeder", 1, true, 1, true},
      {"one worker", 1, false, 1, false},
      {"three workers", 3, false, 3, false},
  };
  for (const Case& c : kCases) {
    Inputs inputs;
    inputs.count = kInputs;
    Jobs jobs;
    size_t asked = 0;
    PoolSettings settings;
    settings.threads = 8;
    settings.startThread = [&](std::function<void()> body) {
      const size_t start = asked++;
      if (start == c.refused || (c.refusesAfter && start > c.refused))
        throw std::system_error(std::make_error_code(std::errc::resource_unavailable_try_again));
      return std::thread(std::move(body));
    };
    runPool(inputs, settings, jobs);
    expectAllInOrder(jobs, kInputs, c.name);
    EXPECT_LE(jobs.threadsWorking.size(), c.mostThreads) << c.name;
    EXPECT_EQ(jobs.threadsWorking.count(std::this_thread::get_id()) == 1, c.onCallingThread) << c.name;
  }
}

// What breaks outside an input's work is the run's: it leaves runPool with
// its exception, the pool's threads stopped, whichever thread met it.
TEST(WorkPool, AFailureOutsideTheWorkEndsTheRunWithIt) {
  struct Case {
    const char* name;
    unsigned threads;
    bool inReading;  // else in handing a result back
  };
  const Case kCases[] = {
      {"reading, one thread", 1, true},
      {"reading, four threads", 4, true},
      {"handing back, one thread", 1, false},
      {"handing back, four threads", 4, false},
  };
  for (const Case& c : kCases) {
    Inputs inputs;
    inputs.count = 5000;
    if (c.inReading) inputs.failAt = 2000;
    struct Failing : Jobs {
      bool fail = false;
      void deliver(size_t index) override {
        if (fail && index == 100) throw std::runtime_error("disk gone");
        Jobs::deliver(index);
      }
    } jobs;
    jobs.fail = !c.inReading;
    PoolSettings settings;
    settings.threads = c.threads;
    EXPECT_THROW(runPool(inputs, settings, jobs), std::runtime_error) << c.name;
    EXPECT_LE(jobs.delivered.size(), c.inReading ? size_t{2000} : size_t{100}) << c.name;
  }
}

}  // namespace
