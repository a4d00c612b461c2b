// Shape search benchmarks, on an index of 1 000 000 search descriptors:
//   ShapeSearch/phase_aware_1000000     nearest 10: magnitudes, then 300
//   re-ranked by aligned distance ShapeSearch/magnitude_only_1000000  nearest
//   10 by magnitude L1 alone (--exact-order) ShapeSearch/plain_scan_1000000
//   peer: the obvious loop, double L1 per entry, then partial_sort
//   ShapeSearch/aligned_distance        one aligned distance (rotation and
//   mirror) ShapeSearch/describe_section        a 200 x 200 section picture to
//   its search descriptor
// The entries are the descriptors of a few section shapes, each value
// scaled by its own random factor in [0.7, 1.3]: realistic magnitudes, and
// no two entries alike.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <string>
#include <random>
#include <vector>

#include "BenchInputs.h"
#include "BenchRegistry.h"
#include "SectionSearch.h"
#include "SqliteCatalogueStore.h"
#include "PLMImageProfile.h"
#include "SearchDescriptor.h"
#include "ShapeDistance.h"
#include "ShapeIndex.h"
#include "VyxPolyPolygon2D.h"

namespace plm_bench {

namespace {

constexpr std::size_t kEntries = 1000000;
constexpr std::size_t kNearest = 10;
constexpr double kFullTurn = 6.283185307179586;
constexpr int kSectionSide = 200;

// A star of `points` points between radii 1 and `inner`, turned by `phase`.
std::vector<unsigned int> starSection(int points, double inner, double phase) {
  VyxPolyPolygon2D polygon;
  VyxPolyLoop2D* loop = polygon.AddLoop(polygon.AddFace());
  for (int i = 0; i < 2 * points; ++i) {
    const double angle = phase + kFullTurn * i / (2 * points);
    const double radius = i % 2 == 0 ? 1.0 : inner;
    polygon.AddVertex(loop, VyxMathPoint2D(radius * std::cos(angle), radius * std::sin(angle)));
  }
  PLMImageProfile profile;
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
  return std::vector<unsigned int>(profile._Pixels, profile._Pixels + kSectionSide * kSectionSide);
}

std::vector<plm_shapesearch::SearchDescriptor> baseDescriptors() {
  std::vector<plm_shapesearch::SearchDescriptor> bases;
  for (int points = 3; points <= 10; ++points) {
    const std::vector<unsigned int> words = starSection(points, 0.4 + 0.05 * points, 0.1 * points);
    plm_shapesearch::SearchDescriptor d;
    plm_shapesearch::describeWords(words.data(), kSectionSide, kSectionSide, d);
    bases.push_back(d);
  }
  return bases;
}

struct SearchInputs {
  plm_shapesearch::ShapeIndex index;
  std::vector<float> plainMagnitudes;  // the same magnitudes, for the peer
  plm_shapesearch::SearchDescriptor query;
};

const SearchInputs& searchInputs() {
  static const SearchInputs* inputs = [] {
    auto* made = new SearchInputs();
    const std::vector<plm_shapesearch::SearchDescriptor> bases = baseDescriptors();
    std::mt19937 random(17);
    std::uniform_real_distribution<float> factor(0.7f, 1.3f);
    made->index.reserve(kEntries);
    made->plainMagnitudes.reserve(kEntries * plm_shapesearch::kSearchValueCount);
    plm_shapesearch::SearchDescriptor entry = bases[0];
    for (std::size_t e = 0; e < kEntries; ++e) {
      const plm_shapesearch::SearchDescriptor& base = bases[e % bases.size()];
      for (std::size_t i = 0; i < plm_shapesearch::kSearchValueCount; ++i) {
        const float f = factor(random);
        entry.magnitudes[i] = base.magnitudes[i] * f;
        entry.coefficients[i] = base.coefficients[i] * f;
      }
      made->index.add(entry);
      made->plainMagnitudes.insert(made->plainMagnitudes.end(), entry.magnitudes.begin(), entry.magnitudes.end());
    }
    made->query = bases[3];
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

void alignedDistance(benchmark::State& state) {
  const std::vector<plm_shapesearch::SearchDescriptor> bases = baseDescriptors();
  std::size_t pair = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(
        plm_shapesearch::alignedDistance(bases[pair % bases.size()], bases[(pair + 3) % bases.size()]));
    ++pair;
  }
}

void describeSection(benchmark::State& state) {
  const std::vector<unsigned int> words = starSection(7, 0.6, 0.3);
  plm_shapesearch::SearchDescriptor d;
  for (auto _ : state)
    benchmark::DoNotOptimize(plm_shapesearch::describeWords(words.data(), kSectionSide, kSectionSide, d));
}

// A catalogue of `size` section pictures with search descriptors only,
// made on first use in the scratch folder.
plm_catalogue::CatalogueStore& searchCatalogueOf(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<plm_catalogue::CatalogueStore>> made;
  std::unique_ptr<plm_catalogue::CatalogueStore>& slot = made[size];
  if (slot) return *slot;
  const std::string path = scratchFolder() + "/search-catalogue-" + std::to_string(size) + ".db";
  slot = plm_catalogue::openSqliteCatalogue(path, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
  const std::int64_t colours = slot->colourSettingsKey({"first", "{}", {"black"}});
  const std::int64_t parameters = slot->signatureParametersKey({});
  const std::vector<plm_shapesearch::SearchDescriptor> bases = baseDescriptors();
  std::mt19937 random(static_cast<unsigned>(size));
  std::uniform_real_distribution<float> factor(0.7f, 1.3f);
  slot->beginBatch();
  for (std::size_t e = 0; e < size; ++e) {
    plm_catalogue::ImageRecord record;
    char name[64];
    std::snprintf(name, sizeof name, "/catalogue/sections/%07zu.png", e);
    record.file.path = name;
    record.contentHash = "xxh64:0000000000000000";
    record.colourSettingsKey = colours;
    record.signatureParametersKey = parameters;
    record.hasSearchDescriptor = true;
    record.searchDescriptor = bases[e % bases.size()];
    for (std::size_t i = 0; i < plm_shapesearch::kSearchValueCount; ++i) {
      const float f = factor(random);
      record.searchDescriptor.magnitudes[i] *= f;
      record.searchDescriptor.coefficients[i] *= f;
    }
    slot->putImage(record);
  }
  slot->commitBatch();
  return *slot;
}

void catalogueSimilar(benchmark::State& state) {
  plm_catalogue::CatalogueStore& store = searchCatalogueOf(static_cast<std::size_t>(state.range(0)));
  plm_catalogue::SectionQuery query;
  query.descriptor = baseDescriptors()[3];
  for (auto _ : state) benchmark::DoNotOptimize(plm_catalogue::findSimilarSections(store, query, kNearest, false));
  state.SetItemsProcessed(state.iterations() * state.range(0));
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
  benchmark::RegisterBenchmark("ShapeSearch/aligned_distance", alignedDistance)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ShapeSearch/describe_section", describeSection)->Unit(benchmark::kMicrosecond);
  benchmark::RegisterBenchmark("ShapeSearch/catalogue_similar", catalogueSimilar)
      ->Arg(10000)
      ->Arg(100000)
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace plm_bench
