// The background pre-pass against the counting it prepares, on the same
// pixels in the same iteration:
//   Background/<set>/<mode>   pre-pass, then runColorIndexing on its result
// Counters: prepass_ms and counting_ms per image, and prepass/counting,
// their ratio (the pre-pass should cost no more than the counting: at most 1).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <string>
#include <vector>

#include "BackgroundPrepass.h"
#include "BenchInputs.h"
#include "BenchRegistry.h"
#include "PLMImageIndexing.h"

namespace plm_bench {

namespace {

using Clock = std::chrono::steady_clock;

// Differences of steady_clock cannot go backwards when the system time is adjusted, so the sums
// built from them never shrink.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Times both stages by hand inside each iteration, because the library's own figure covers their
// sum and cannot give the ratio. Only the first image of the set is measured.
void prepassThenCount(benchmark::State& state, const std::string& set, plm_toolkit::BackgroundMode mode) {
  const std::vector<const LoadedImage*>& images = memorySet(set);
  if (images.empty()) {
    // Returning before the loop is required here: front() on an empty vector is undefined.
    state.SkipWithError("input could not be loaded");
    return;
  }
  const LoadedImage& source = *images.front();
  const size_t size = static_cast<size_t>(source.pixels()) * source.bytesPerPixel();
  // Declared before image, so it is destroyed after it; the image is told never to free these
  // bytes, which stay the vector's.
  std::vector<unsigned char> pixels(size);
  VyxPixelImage image(0, 0, VyxPixelImageFormatRGB);
  image.Modify(source.width(), source.height(),
               source.bytesPerPixel() == 4 ? VyxPixelImageFormatRGBA : VyxPixelImageFormatRGB, pixels.data(),
               VyxDeallocatePixelsNever);
  const plm_toolkit::BackgroundOptions options{mode, plm_toolkit::kDefaultBorderTolerance};
  double prepassSeconds = 0, countingSeconds = 0;
  for (auto _ : state) {
    // Keeps the copy out of the library's time; the hand-read clock starts after it, so the
    // counters leave it out too.
    state.PauseTiming();
    std::memcpy(pixels.data(), source.bytes(), size);  // the pre-pass paints in place
    state.ResumeTiming();
    const Clock::time_point start = Clock::now();
    benchmark::DoNotOptimize(plm_toolkit::applyBackgroundPrepass(pixels.data(), source.width(), source.height(),
                                                                 source.bytesPerPixel(), options));
    // One reading ends the pre-pass and starts the counting, leaving no gap between the two.
    const Clock::time_point counted = Clock::now();
    prepassSeconds += std::chrono::duration<double>(counted - start).count();
    // A new indexer per iteration carries no counts over from the last; its construction falls
    // within the counting time.
    PLMImageIndexing indexer;
    benchmark::DoNotOptimize(indexer.runColorIndexing(&image));
    benchmark::DoNotOptimize(indexer._NbProcessedPixels);
    countingSeconds += secondsSince(counted);
  }
  const double iterations = static_cast<double>(state.iterations());
  // Seconds summed over the run become milliseconds per image: 0.6 s over 20 iterations gives 30.
  state.counters["prepass_ms"] = prepassSeconds / iterations * 1e3;
  state.counters["counting_ms"] = countingSeconds / iterations * 1e3;
  state.counters["prepass/counting"] = countingSeconds > 0 ? prepassSeconds / countingSeconds : 0;
}

}  // namespace

void registerBackgroundBenchmarks() {
  const std::vector<std::string> wanted = {"phone_12MP", "mosaic_12MP", "product_shot_12MP_via_jpeg"};
  // Walking the offered sets, not the wanted ones, leaves out a wanted set this machine lacks
  // without an error.
  for (const std::string& set : memorySetNames()) {
    bool chosen = false;
    for (const std::string& name : wanted) chosen = chosen || name == set;
    if (!chosen) continue;
    for (const plm_toolkit::BackgroundMode mode :
         {plm_toolkit::BackgroundMode::kBorder, plm_toolkit::BackgroundMode::kNone}) {
      const std::string name = "Background/" + set + "/" + plm_toolkit::backgroundModeName(mode);
      // Captures copies, since the lambda runs from main after these loop variables are gone.
      benchmark::RegisterBenchmark(name.c_str(), [set, mode](benchmark::State& state) {
        prepassThenCount(state, set, mode);
      })->Unit(benchmark::kMillisecond);
    }
  }
  // A cut-out: its transparent ground is the background of first and border.
  for (const plm_toolkit::BackgroundMode mode :
       {plm_toolkit::BackgroundMode::kFirst, plm_toolkit::BackgroundMode::kBorder}) {
    const std::string name = std::string("Background/cutout_12MP/") + plm_toolkit::backgroundModeName(mode);
    benchmark::RegisterBenchmark(name.c_str(), [mode](benchmark::State& state) {
      prepassThenCount(state, "cutout_12MP", mode);
    })->Unit(benchmark::kMillisecond);
  }
}

}  // namespace plm_bench
