/*
 * Keeps each waiting job in two sets, one ordered by weight and one by index, and pops from them
 * in turn.
 */
#include "StartOrder.h"

namespace plm_cli {

void StartOrder::push(std::uint64_t weight, size_t index) {
  const Job job{weight, index};
  _byWeight.insert(job);
  _byIndex.insert(job);
}

bool StartOrder::pop(size_t& index) {
  if (_byIndex.empty()) return false;
  const Job job = _heaviestsTurn ? *_byWeight.begin() : *_byIndex.begin();
  _heaviestsTurn = !_heaviestsTurn;
  // Erased from both sets, or a later turn would hand out the same job again.
  _byWeight.erase(job);
  _byIndex.erase(job);
  index = job.index;
  return true;
}

}  // namespace plm_cli
