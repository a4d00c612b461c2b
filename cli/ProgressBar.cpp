/*
 * Draws and clears one line of a terminal; each draw begins with a carriage return and so
 * overwrites the last. Whether anything is drawn is settled once, in the constructor.
 */
#include "ProgressBar.h"

#include <unistd.h>

#include <algorithm>

#include "WorkPool.h"

namespace plm_cli {

ProgressBar::ProgressBar(std::FILE* stream, size_t total, bool wanted)
    : _stream(stream), _enabled(wanted && total >= kMinimumJobs && isatty(fileno(stream))) {}

void ProgressBar::hide() {
  if (_enabled && _drawn) std::fprintf(_stream, "\r\033[K");
}

void ProgressBar::show(size_t done, size_t total) {
  if (!_enabled) return;
  _drawn = true;
  if (total == kUnknownInputCount) {
    std::fprintf(_stream, "\r%zu done", done);
    std::fflush(_stream);
    return;
  }
  const int width = 40;
  // With 5 of 20 done, 40 * 5 / 20 gives 10 marks and 30 blanks.
  const int filled = static_cast<int>(width * std::min(done, total) / (total ? total : 1));
  std::fprintf(_stream, "\r[%.*s%*s] %zu/%zu", filled, "########################################", width - filled, "",
               done, total);
  std::fflush(_stream);
}

}  // namespace plm_cli
