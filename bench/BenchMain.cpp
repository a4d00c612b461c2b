// plmimage_bench: the library's benchmarks, with its peers and baselines
// side by side. See bench/README.md for the command and the figures.
#include <benchmark/benchmark.h>

#include <cstdio>

#include "BenchInputs.h"
#include "BenchRegistry.h"

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // Initialize has already taken the library's own flags out of argv, so anything left besides the
  // program name is a mistake and ends the run before any input is made.
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  if (plm_bench::photosFolder().empty()) {
    // A notice, not a failure; standard error keeps it out of results written to standard output.
    std::fprintf(stderr,
                 "plmimage_bench: no shared photographs folder (set PLM_BENCH_DATA_DIR to the folder holding "
                 "photos/); only the made images are benchmarked\n");
  }
  plm_bench::registerColourBenchmarks();
  plm_bench::registerSectionBenchmarks();
  plm_bench::registerBackgroundBenchmarks();
  plm_bench::registerShapeSearchBenchmarks();
  plm_bench::registerCatalogueBenchmarks();
  plm_bench::registerIndexingBenchmarks();
  plm_bench::registerBrowseBenchmarks();
  plm_bench::registerFileWriteBenchmarks();
#ifdef PLM_BENCH_HAVE_CLI
  plm_bench::registerBatchBenchmarks();
#endif
#ifdef PLM_BENCH_HAVE_LIBDEFLATE
  plm_bench::registerInflateBenchmarks();
#endif
  // Runs only what is registered by now, so every register call must come before it.
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
