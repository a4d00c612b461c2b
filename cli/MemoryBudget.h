// How much memory the inputs a command works on at once may hold together.
// Each worker takes an input's share before it starts on it and gives it
// back when done; while the budget is spent, the next input waits. A share
// larger than the whole budget waits until it can have all of it, then runs
// alone: a folder of large pictures is worked on one or two at a time
// instead of all at once, and no set of inputs can ask for more memory than
// the machine has.
#ifndef PLM_CLI_MEMORY_BUDGET_H
#define PLM_CLI_MEMORY_BUDGET_H

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <string>

namespace plm_cli {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::uint64_t bytes) : _total(bytes > 0 ? bytes : 1), _free(_total) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Memory taken from the budget for the lifetime of the share.
  class Share {
   public:
    Share() = default;
    Share(Share&& other) noexcept : _budget(other._budget), _bytes(other._bytes) { other._budget = nullptr; }
    Share& operator=(Share&&) = delete;
    Share(const Share&) = delete;
    Share& operator=(const Share&) = delete;
    ~Share() {
      if (_budget) _budget->giveBack(_bytes);
    }

   private:
    friend class MemoryBudget;
    Share(MemoryBudget* budget, std::uint64_t bytes) : _budget(budget), _bytes(bytes) {}
    MemoryBudget* _budget = nullptr;
    std::uint64_t _bytes = 0;
  };

  // Waits until `bytes` (at most the whole budget) are free and takes them.
  Share take(std::uint64_t bytes);

  std::uint64_t total() const { return _total; }

 private:
  void giveBack(std::uint64_t bytes);

  const std::uint64_t _total;
  std::uint64_t _free;
  std::mutex _mutex;
  std::condition_variable _freed;
};

// Bytes per pixel of its input a command holds at its peak: the decoded
// picture (RGBA at most) for the colours; that and the descriptor's words
// of the same size for a signature.
constexpr unsigned kColoursBytesPerPixel = 4;
constexpr unsigned kSignatureBytesPerPixel = 8;

// Half the memory the process may use: the machine's physical memory, or
// less where an address space limit (ulimit -v) says so.
std::uint64_t defaultMemoryBudget();

// What working on the image file at `path` holds at its peak: the pixels its
// header claims times `bytesPerPixel`. 0 where the header says nothing (a
// damaged file, standard input): such a read fails early, or stays within
// the pixel limit.
std::uint64_t imageMemory(const std::string& path, unsigned bytesPerPixel);

}  // namespace plm_cli

#endif
