// The order in which the work pool starts the inputs it has admitted:
// taken by turns the heaviest (of equal weights, the earliest) and the
// earliest.
//
//   StartOrder queue;
//   queue.push(fileSize, index);
//   for (size_t next; queue.pop(next);) start(next);
//
// The heaviest alone would keep a light input near the front for last, and
// every result behind it (and every commit of a catalogue run) until the
// batch is nearly done; the earliest alone would start a few large files at
// the end last, with the other threads idle. Not thread-safe: the pool holds
// its lock.
#ifndef PLM_CLI_START_ORDER_H
#define PLM_CLI_START_ORDER_H

#include <cstddef>
#include <cstdint>
#include <set>

namespace plm_cli {

class StartOrder {
 public:
  void push(std::uint64_t weight, size_t index);
  // False when none is left.
  bool pop(size_t& index);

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

}  // namespace plm_cli

#endif
