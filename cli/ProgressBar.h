// A one-line progress bar on the error stream, drawn by the work pool's
// progress callback:
//
//   ProgressBar bar(context.err(), inputs.knownCount(), context.progressWanted());
//   settings.progress = [&](size_t done, size_t total) { bar.show(done, total); };
//   ... bar.hide(); write(result); ...      // it steps aside while results are written
//
// Shown only when the stream is a terminal and there are enough inputs for
// it to be worth drawing (or their number is not known: then it counts).
#ifndef PLM_CLI_PROGRESS_BAR_H
#define PLM_CLI_PROGRESS_BAR_H

#include <cstddef>
#include <cstdio>

namespace plm_cli {

class ProgressBar {
 public:
  static constexpr size_t kMinimumJobs = 5;

  // `total`: the inputs' number or kUnknownInputCount; `wanted`: not turned
  // off (--quiet, --no-progress).
  ProgressBar(std::FILE* stream, size_t total, bool wanted = true);
  ~ProgressBar() { hide(); }
  ProgressBar(const ProgressBar&) = delete;
  ProgressBar& operator=(const ProgressBar&) = delete;

  bool enabled() const { return _enabled; }
  // Clears the line, if anything was drawn on it.
  void hide();
  // `done` of `total` inputs done; more done than counted (the count was
  // only a guide) draws a full bar.
  void show(size_t done, size_t total);

 private:
  std::FILE* _stream;
  bool _enabled;
  bool _drawn = false;
};

}  // namespace plm_cli

#endif
