// The command's parallel map: results in input order and as soon as they can
// be, heavier inputs early, and an input that throws reported as failed.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <cstdio>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "CommandContext.h"
#include "ParallelMap.h"
#include "StartOrder.h"

namespace {

using plm_cli::CommandContext;
using plm_cli::MapPlan;
using plm_cli::parallelMap;
using plm_cli::parallelMapOver;

class ParallelMapTest : public testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(_sink, nullptr); }
  void TearDown() override {
    if (_sink) std::fclose(_sink);
  }
  std::FILE* _sink = std::fopen("/dev/null", "w");
  CommandContext _context{_sink, _sink};
};

std::string failure(size_t index, const std::string& reason) {
  return "failed " + std::to_string(index) + ": " + reason;
}

TEST_F(ParallelMapTest, ResultsComeInInputOrderWhateverTheWeights) {
  const size_t kInputs = 3000;  // more than one window of waiting results
  for (unsigned jobs : {1u, 3u, 8u}) {
    _context.jobsLimit() = jobs;
    MapPlan plan;
    plan.weight = [](size_t i) { return static_cast<std::uint64_t>((i * 7919) % 101); };
    std::vector<size_t> emitted;
    parallelMap(
        _context, kInputs, plan, [] { return [](size_t i) { return "result " + std::to_string(i); }; }, failure,
        [&](size_t i, std::string&& result) {
          EXPECT_EQ(result, "result " + std::to_string(i));
          emitted.push_back(i);
        });
    ASSERT_EQ(emitted.size(), kInputs) << jobs;
    for (size_t i = 0; i < kInputs; ++i) ASSERT_EQ(emitted[i], i) << jobs;
  }
}

// Inputs read as they go: asked for in order, never further ahead of the
// result being printed than the map promises, so that what a batch keeps does
// not grow with the batch. Their number may be unknown, or known only as a
// guide that is wrong (a path that became a folder): every input is still
// mapped once, in order.
TEST_F(ParallelMapTest, InputsReadAsTheyGoAreReadAheadOnlySoFarWhateverTheirCount) {
  const size_t kInputs = 20000;
  struct LazyInputs {
    size_t count = 0;
    size_t known = plm_cli::kUnknownInputCount;
    size_t asked = 0;                 // one past the highest index asked for
    std::atomic<size_t> printing{0};  // set while printing, read by the map's threads
    bool outOfOrder = false;
    bool tooFarAhead = false;
    bool exists(size_t index) {
      if (index > asked) outOfOrder = true;
      if (index > printing + plm_cli::kMaxInputsAhead) tooFarAhead = true;
      asked = std::max(asked, index + 1);
      return index < count;
    }
    bool mayWait(size_t) const { return false; }
    size_t knownCount() const { return known; }
  };
  struct Case {
    const char* name;
    size_t known;
  };
  const Case kCases[] = {
      {"unknown", plm_cli::kUnknownInputCount},
      {"exact", kInputs},
      {"too few", 2},  // fewer than the results the map keeps waiting
      {"too many", 2 * kInputs},
  };
  for (const Case& c : kCases) {
    for (unsigned jobs : {1u, 8u}) {
      _context.jobsLimit() = jobs;
      LazyInputs inputs;
      inputs.count = kInputs;
      inputs.known = c.known;
      MapPlan plan;
      plan.weight = [](size_t i) { return static_cast<std::uint64_t>(i % 17); };
      size_t emitted = 0;
      bool wrong = false;
      parallelMapOver(
          _context, inputs, plan, [] { return [](size_t i) { return i; }; },
          [](size_t, const std::string&) { return size_t{0}; },
          [&](size_t i, size_t&& result) {
            inputs.printing = i;
            if (result != i || i != emitted) wrong = true;
            ++emitted;
          });
      EXPECT_EQ(emitted, inputs.count) << c.name << ", " << jobs << " jobs";
      EXPECT_FALSE(wrong) << c.name << ", " << jobs << " jobs";
      EXPECT_FALSE(inputs.outOfOrder) << c.name << ", " << jobs << " jobs";
      EXPECT_FALSE(inputs.tooFarAhead) << c.name << ", " << jobs << " jobs";
    }
  }
}

// A later input that cannot finish until earlier results are out: if the
// map printed only at the end, it would wait for ever (here: a few seconds).
TEST_F(ParallelMapTest, EarlierResultsAreOutBeforeALaterInputFinishes) {
  const size_t kInputs = 40;
  const size_t kBlocked = 30;
  _context.jobsLimit() = 4;
  std::mutex mutex;
  std::condition_variable printed;
  size_t emittedCount = 0;
  bool waitedInVain = false;
  auto makeWorker = [&] {
    return [&](size_t i) {
      if (i == kBlocked) {
        std::unique_lock<std::mutex> lock(mutex);
        if (!printed.wait_for(lock, std::chrono::seconds(5), [&] { return emittedCount == kBlocked; }))
          waitedInVain = true;
      }
      return std::to_string(i);
    };
  };
  parallelMap(_context, kInputs, MapPlan{}, makeWorker, failure, [&](size_t, std::string&&) {
    {
      std::lock_guard<std::mutex> lock(mutex);
      ++emittedCount;
    }
    printed.notify_all();
  });
  EXPECT_FALSE(waitedInVain);
  EXPECT_EQ(emittedCount, kInputs);
}

// Heavier inputs start early, but not at the cost of the output: with the
// later inputs the heavier ones, taking them all first would start the first
// input last, and hold back the first result (and every commit of a
// catalogue run) until the batch is nearly done. Here the later half cannot
// finish before the first result is out.
TEST_F(ParallelMapTest, TheFirstResultIsOutBeforeHeavierLaterInputsFinish) {
  const size_t kInputs = 60;
  _context.jobsLimit() = 4;
  MapPlan plan;
  plan.weight = [](size_t i) { return static_cast<std::uint64_t>(i); };
  std::mutex mutex;
  std::condition_variable printed;
  bool firstOut = false;
  bool waitedInVain = false;
  auto makeWorker = [&] {
    return [&](size_t i) {
      if (i >= kInputs / 2) {
        std::unique_lock<std::mutex> lock(mutex);
        // Once is enough to tell: the others need not wait as long.
        if (!waitedInVain && !printed.wait_for(lock, std::chrono::seconds(5), [&] { return firstOut; }))
          waitedInVain = true;
      }
      return i;
    };
  };
  parallelMap(
      _context, kInputs, plan, makeWorker, [](size_t, const std::string&) { return size_t{0}; },
      [&](size_t, size_t&&) {
        {
          std::lock_guard<std::mutex> lock(mutex);
          firstOut = true;
        }
        printed.notify_all();
      });
  EXPECT_FALSE(waitedInVain) << "the first result waited for the heavier inputs after it";
}

TEST_F(ParallelMapTest, AnInputThatThrowsIsReportedAndTheOthersStillDone) {
  struct Case {
    const char* name;
    void (*raise)();
    const char* reason;
  };
  const Case kCases[] = {
      {"out of memory", [] { throw std::bad_alloc(); }, "out of memory"},
      {"standard exception", [] { throw std::runtime_error("no such thing"); }, "no such thing"},
      {"anything else", [] { throw 42; }, "unexpected failure"},
  };
  const size_t kInputs = 12;
  const size_t kThrowing = 5;
  for (const Case& c : kCases) {
    for (unsigned jobs : {1u, 4u}) {
      _context.jobsLimit() = jobs;
      std::vector<std::string> results;
      parallelMap(
          _context, kInputs, MapPlan{},
          [&] {
            return [&](size_t i) {
              if (i == kThrowing) c.raise();
              return std::to_string(i);
            };
          },
          failure, [&](size_t, std::string&& result) { results.push_back(result); });
      ASSERT_EQ(results.size(), kInputs) << c.name << ", " << jobs << " jobs";
      for (size_t i = 0; i < kInputs; ++i)
        EXPECT_EQ(results[i], i == kThrowing ? failure(i, c.reason) : std::to_string(i)) << c.name;
    }
  }
}

// A failure in printing ends the map with that exception, never the process.
TEST_F(ParallelMapTest, AThrowingPrintLeavesThroughTheCaller) {
  _context.jobsLimit() = 4;
  EXPECT_THROW(parallelMap(
                   _context, 100, MapPlan{}, [] { return [](size_t i) { return std::to_string(i); }; }, failure,
                   [](size_t i, std::string&&) {
                     if (i == 10) throw std::runtime_error("disk gone");
                   }),
               std::runtime_error);
}

// A result that may say its input ran out of memory.
struct Attempt {
  bool ok = false;
  bool alone = false;
  std::string error;
  friend bool ranOutOfMemory(const Attempt& attempt) {
    return !attempt.ok && plm_cli::isOutOfMemoryReason(attempt.error);
  }
};

TEST_F(ParallelMapTest, AnInputShortOfMemoryBesideOthersIsDoneAgainAlone) {
  _context.jobsLimit() = 6;
  std::atomic<int> running{0};
  std::atomic<int> attempts{0};
  const size_t kInputs = 60;
  std::vector<Attempt> results(kInputs);
  parallelMap(
      _context, kInputs, MapPlan(),
      [&] {
        return [&](size_t i) {
          ++attempts;
          const int beside = ++running;
          std::this_thread::sleep_for(std::chrono::microseconds(200));
          Attempt attempt;
          attempt.alone = beside == 1 && running == 1;
          // Every third input needs the memory of all: beside another it fails.
          attempt.ok = i % 3 != 0 || attempt.alone;
          if (!attempt.ok) attempt.error = "cannot read image 'x': out of memory";
          --running;
          return attempt;
        };
      },
      [](size_t, const std::string& why) {
        return Attempt{false, false, why};
      },
      [&](size_t i, Attempt&& attempt) { results[i] = std::move(attempt); });
  for (size_t i = 0; i < kInputs; ++i) {
    EXPECT_TRUE(results[i].ok) << i << ": " << results[i].error;
    EXPECT_TRUE(i % 3 != 0 || results[i].alone) << i;
  }
  EXPECT_LE(attempts.load(), static_cast<int>(kInputs + kInputs / 3));
}

TEST_F(ParallelMapTest, WorkersThatCannotBeMadeLeaveFewerThreads) {
  _context.jobsLimit() = 8;
  int made = 0;
  std::vector<size_t> emitted;
  parallelMap(
      _context, 100, MapPlan(),
      [&] {
        if (++made > 2) throw std::bad_alloc();
        return [](size_t i) { return std::to_string(i); };
      },
      failure,
      [&](size_t i, std::string&& result) {
        EXPECT_EQ(result, std::to_string(i));
        emitted.push_back(i);
      });
  EXPECT_EQ(emitted.size(), 100u);
}

TEST(StartOrder, TakesTheHeaviestAndTheEarliestByTurns) {
  struct Case {
    const char* name;
    std::vector<std::uint64_t> weights;
    std::vector<size_t> started;
  };
  const Case kCases[] = {
      // 100, then input 0; of the two 9s the earlier; ...
      {"mixed", {3, 9, 1, 9, 7, 100, 2}, {5, 0, 1, 2, 3, 4, 6}},
      // The large files at the end start among the first, not last.
      {"three heavy at the end", {1, 1, 1, 1, 1, 1, 1, 50, 50, 50}, {7, 0, 8, 1, 9, 2, 3, 4, 5, 6}},
      {"later ones heavier", {1, 2, 3, 4, 5, 6}, {5, 0, 4, 1, 3, 2}},
  };
  for (const Case& c : kCases) {
    plm_cli::StartOrder queue;
    for (size_t i = 0; i < c.weights.size(); ++i) queue.push(c.weights[i], i);
    std::vector<size_t> started;
    for (size_t index = 0; queue.pop(index);) started.push_back(index);
    EXPECT_EQ(started, c.started) << c.name;
  }
}

}  // namespace
