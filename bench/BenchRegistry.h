// Each benchmark file registers its benchmarks with Google Benchmark from
// main, once the inputs on this machine are known.
#ifndef PLM_BENCH_BENCH_REGISTRY_H
#define PLM_BENCH_BENCH_REGISTRY_H

namespace plm_bench {

void registerColourBenchmarks();
void registerSectionBenchmarks();
void registerBackgroundBenchmarks();
void registerShapeSearchBenchmarks();
void registerCatalogueBenchmarks();
void registerIndexingBenchmarks();
void registerBrowseBenchmarks();
void registerFileWriteBenchmarks();
#ifdef PLM_BENCH_HAVE_CLI
void registerBatchBenchmarks();
#endif
#ifdef PLM_BENCH_HAVE_LIBDEFLATE
void registerInflateBenchmarks();
#endif

}  // namespace plm_bench

#endif
