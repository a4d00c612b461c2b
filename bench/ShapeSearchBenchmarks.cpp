// Shape search benchmarks: `similar`'s ranking on an index of 1 000 000
// search descriptors held in memory, one query, the ten nearest.
//   ShapeSearch/phase_aware_1000000     as `similar` ranks: magnitudes, then
//                                       the nearest 300 re-ranked by
//                                       phase-aware distance
//   ShapeSearch/magnitude_only_1000000  magnitude L1 alone (--exact-order)
//   ShapeSearch/plain_scan_1000000      peer of the first pass: the obvious
//                                       loop, double L1 an entry, partial_sort
//   ShapeSearch/rerank_300              the second pass alone: 300
//                                       phase-aware distances and their sort
//   ShapeSearch/aligned_distance        one aligned distance (rotation and
//                                       mirror)
//   ShapeSearch/describe_section        a 200 x 200 section picture to its
//                                       search descriptor
// The entries are the descriptors of eight star sections, each value scaled
// by its own random factor (ShapeInputs.h).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "BenchRegistry.h"
#include "PLMImageProfile.h"
#include "SearchDescriptor.h"
#include "ShapeDistance.h"
#include "ShapeIndex.h"
#include "ShapeInputs.h"

namespace plm_bench {

namespace {

constexpr std::size_t kEntries = 1000000;
constexpr std::size_t kNearest = 10;
constexpr int kSectionSide = 200;

struct SearchInputs {
  plm_shapesearch::ShapeIndex index;
  std::vector<float> plainMagnitudes;                           // the same magnitudes, for the peer
  std::vector<plm_shapesearch::SearchDescriptor> firstEntries;  // the first kRerankDepth, for the second pass
  plm_shapesearch::SearchDescriptor query;
};

const SearchInputs& searchInputs() {
  static const SearchInputs* inputs = [] {
    auto* made = new SearchInputs();
    const std::vector<plm_shapesearch::SearchDescriptor>& stars = starDescriptors();
    std::mt19937 random(17);
    made->index.reserve(kEntries);
    made->plainMagnitudes.reserve(kEntries * plm_shapesearch::kSearchValueCount);
    for (std::size_t e = 0; e < kEntries; ++e) {
      const plm_shapesearch::SearchDescriptor entry = variedDescriptor(stars[e % stars.size()], random);
      made->index.add(entry);
      made->plainMagnitudes.insert(made->plainMagnitudes.end(), entry.magnitudes.begin(), entry.magnitudes.end());
      if (e < plm_shapesearch::kRerankDepth) made->firstEntries.push_back(entry);
    }
    made->query = stars[3];
    return made;
  }();
  return *inputs;
}

void nearestEntries(benchmark::State& state, plm_shapesearch::Ranking ranking) {
  const SearchInputs& inputs = searchInputs();
  for (auto _ : state) benchmark::DoNotOptimize(inputs.index.nearest(inputs.query, kNearest, ranking));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}

void phaseAware(benchmark::State& state) { nearestEntries(state, plm_shapesearch::Ranking::PhaseAware); }
void magnitudeOnly(benchmark::State& state) { nearestEntries(state, plm_shapesearch::Ranking::MagnitudeOnly); }

void plainScan(benchmark::State& state) {
  const SearchInputs& inputs = searchInputs();
  const std::vector<float>& query = inputs.query.magnitudes;
  std::vector<std::pair<double, std::size_t>> distances(kEntries);
  for (auto _ : state) {
    for (std::size_t e = 0; e < kEntries; ++e) {
      const float* row = inputs.plainMagnitudes.data() + e * plm_shapesearch::kSearchValueCount;
      double sum = 0.0;
      for (std::size_t i = 0; i < plm_shapesearch::kSearchValueCount; ++i) sum += std::fabs(double(query[i]) - row[i]);
      distances[e] = {sum, e};
    }
    std::partial_sort(distances.begin(), distances.begin() + kNearest, distances.end());
    benchmark::DoNotOptimize(distances.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * kEntries));
}

// What ShapeIndex::nearest adds to the first pass: each of the candidates
// it kept gets its phase-aware distance, and they are sorted by it. The
// candidates' descriptors come from the same kind of entries, so the cost
// is that of the nearest 300 of the large index.
void rerank(benchmark::State& state) {
  const SearchInputs& inputs = searchInputs();
  const std::vector<plm_shapesearch::SearchDescriptor>& candidates = inputs.firstEntries;
  std::vector<plm_shapesearch::Match> matches(candidates.size());
  for (auto _ : state) {
    for (std::size_t i = 0; i < candidates.size(); ++i)
      matches[i] = {i, plm_shapesearch::phaseAwareDistance(inputs.query, candidates[i])};
    std::sort(matches.begin(), matches.end(), [](const plm_shapesearch::Match& a, const plm_shapesearch::Match& b) {
      return a.distance < b.distance || (a.distance == b.distance && a.entry < b.entry);
    });
    benchmark::DoNotOptimize(matches.data());
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * candidates.size()));
}

void alignedDistance(benchmark::State& state) {
  const std::vector<plm_shapesearch::SearchDescriptor>& stars = starDescriptors();
  std::size_t pair = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        plm_shapesearch::alignedDistance(stars[pair % stars.size()], stars[(pair + 3) % stars.size()]));
    ++pair;
  }
}

void describeSection(benchmark::State& state) {
  PLMImageProfile profile;
  drawStarSection(profile, 7, 0.6, 0.3);
  const std::vector<unsigned int> words(profile._Pixels, profile._Pixels + kSectionSide * kSectionSide);
  plm_shapesearch::SearchDescriptor d;
  for (auto _ : state)
    benchmark::DoNotOptimize(plm_shapesearch::describeWords(words.data(), kSectionSide, kSectionSide, d));
}

}  // namespace

void registerShapeSearchBenchmarks() {
  benchmark::RegisterBenchmark("ShapeSearch/phase_aware_1000000", phaseAware)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("ShapeSearch/magnitude_only_1000000", magnitudeOnly)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("ShapeSearch/plain_scan_1000000", plainScan)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("ShapeSearch/rerank_300", rerank)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("ShapeSearch/aligned_distance", alignedDistance)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ShapeSearch/describe_section", describeSection)->Unit(benchmark::kMicrosecond);
}

}  // namespace plm_bench
