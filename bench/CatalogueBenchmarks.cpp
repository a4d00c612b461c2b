// Catalogue benchmarks: `similar QUERY --db FILE` on generated catalogues of
// 10 000, 100 000 and 1 000 000 section pictures, beside the folder form.
//   Catalogue/open/N     reading the search descriptors of a catalogue file
//                        into the index `similar --db` ranks
//   Catalogue/similar/N  one query against that index, the ten nearest, on
//                        one core (magnitudes, the phase-aware re-ranking,
//                        paths): what `similar --db` does once open
//   Catalogue/similar_from_file/N  the file opened, read and queried, as
//                        `similar --db` runs in a process of its own
//   Catalogue/open_signatures/N, Catalogue/similar_signatures/N  the same
//                        for the library's signatures, which rank a
//                        catalogue indexed before search descriptors were
//                        kept (scan, exact re-ranking, paths)
//   Catalogue/folder_form_per_picture  what the folder form of `similar`
//                        does for each candidate: a section picture file
//                        read and described (its search descriptor)
// Catalogue/similar/N reports as counters what the folder form would take
// for N pictures at the per-picture time measured in this run
// (folder_form_s) and how many times longer that is (folder_over_catalogue).
//
// The signatures are texts of 35 numbers printed as drop2DSignatureKRV
// prints them, values drawn around those of real sections; the search
// descriptors those of a few star-shaped sections, each coefficient scaled
// by its own random factor (no two alike; ShapeInputs.h).
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "BenchRegistry.h"
#include "PLMImageProfile.h"
#include "SearchDescriptor.h"
#include "SectionSearch.h"
#include "ShapeIndex.h"
#include "ShapeInputs.h"
#include "SignatureMatrix.h"
#include "SignatureNumbers.h"
#include "SimilarRanking.h"
#include "SqliteCatalogueStore.h"
#include "VyxUnicodeString.h"

namespace plm_bench {

namespace {

constexpr std::size_t kValues = 35;
constexpr std::size_t kNearest = 10;
constexpr int kFolderPictures = 32;
constexpr std::size_t kSizes[] = {10000, 100000, 1000000};

std::string signatureText(std::mt19937& random) {
  std::lognormal_distribution<double> value(-3.0, 1.2);
  std::string text;
  for (std::size_t i = 0; i < kValues; ++i) {
    char word[32];
    std::snprintf(word, sizeof word, "%g", std::min(1.0, value(random)));
    text += (i ? " " : "") + std::string(word);
  }
  return text;
}

struct OpenCatalogue {
  std::string path;
  std::unique_ptr<plm_catalogue::CatalogueStore> store;
  plm_catalogue::SignatureMatrix matrix;
  plm_shapesearch::ShapeIndex index;
  std::vector<std::int64_t> indexKeys;
  std::string queryText;
  plm_shapesearch::SearchDescriptor queryDescriptor;
  std::int64_t queryKey = -1;
};

// A catalogue file of `size` signatures, made on first use. The writing
// store is closed before anything is read, as `index` ends before `similar`
// runs: its write-ahead log is then folded into the file, which the readers
// open afresh.
OpenCatalogue& catalogueOf(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<OpenCatalogue>> made;
  std::unique_ptr<OpenCatalogue>& slot = made[size];
  if (slot) return *slot;
  slot = std::make_unique<OpenCatalogue>();
  slot->path = scratchFolder() + "/catalogue-" + std::to_string(size) + ".db";
  slot->store = plm_catalogue::openSqliteCatalogue(slot->path, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
  plm_catalogue::CatalogueStore& store = *slot->store;
  const std::int64_t colours = store.colourSettingsKey({"first", "{}", {"black"}});
  const std::int64_t parameters = store.signatureParametersKey({});
  std::mt19937 random(static_cast<unsigned>(size));
  const std::vector<plm_shapesearch::SearchDescriptor>& stars = starDescriptors();
  store.beginBatch();
  for (std::size_t i = 0; i < size; ++i) {
    plm_catalogue::ImageRecord record;
    char name[64];
    std::snprintf(name, sizeof name, "/catalogue/sections/%07zu.png", i);
    record.file.path = name;
    record.contentHash = "xxh64:0000000000000000";
    record.colourSettingsKey = colours;
    record.signatureParametersKey = parameters;
    record.hasSignature = true;
    record.signatureText = signatureText(random);
    record.signatureValues = plm_catalogue::signatureFloats(record.signatureText);
    record.hasSearchDescriptor = true;
    record.searchDescriptor = variedDescriptor(stars[i % stars.size()], random);
    store.putImage(record);
    if (i == size / 2) {
      slot->queryText = record.signatureText;
      slot->queryDescriptor = record.searchDescriptor;
    }
  }
  store.commitBatch();
  // Closed before the reader opens: while another connection is open, the
  // last writer's close neither folds the log in nor removes it.
  slot->store.reset();
  slot->store = plm_catalogue::openSqliteCatalogue(slot->path, plm_catalogue::CatalogueAccess::kExisting);
  slot->store->readSignatures({}, slot->matrix);
  slot->store->readSearchDescriptors(slot->index, slot->indexKeys);
  slot->queryKey = static_cast<std::int64_t>(size / 2 + 1);  // keys count from 1
  return *slot;
}

// Section pictures as the section command saves them: stars of 3 to 10
// points, each turned a little.
const std::vector<std::string>& folderPictures() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> made;
    for (int i = 0; i < kFolderPictures; ++i) {
      PLMImageProfile profile;
      drawStarSection(profile, 3 + i % 8, 0.5, 0.05 * i);
      const std::string path = scratchFolder() + "/folder-" + std::to_string(i) + ".png";
      profile.save(VyxUnicodeString(path.c_str()), PLM_SAVE_RGBA);
      made.push_back(path);
    }
    return made;
  }();
  return files;
}

void describePicture(std::size_t i) {
  plm_shapesearch::SearchDescriptor descriptor;
  std::string why;
  benchmark::DoNotOptimize(
      plm_shapesearch::describeSectionFile(folderPictures()[i % folderPictures().size()], descriptor, why));
}

// The folder form's time per picture, measured once in this process.
double folderSecondsPerPicture() {
  static const double seconds = [] {
    const auto start = std::chrono::steady_clock::now();
    for (std::size_t i = 0; i < 2 * folderPictures().size(); ++i) describePicture(i);
    const std::chrono::duration<double> spent = std::chrono::steady_clock::now() - start;
    return spent.count() / static_cast<double>(2 * folderPictures().size());
  }();
  return seconds;
}

void openSignatures(benchmark::State& state) {
  OpenCatalogue& catalogue = catalogueOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    plm_catalogue::SignatureMatrix matrix;
    catalogue.store->readSignatures({}, matrix);
    benchmark::DoNotOptimize(matrix.blocks());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void openDescriptors(benchmark::State& state) {
  OpenCatalogue& catalogue = catalogueOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    plm_shapesearch::ShapeIndex index;
    std::vector<std::int64_t> keys;
    benchmark::DoNotOptimize(catalogue.store->readSearchDescriptors(index, keys));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

// Counters: the folder form's time for as many pictures, and how many
// times the query's time that is.
void reportFolderForm(benchmark::State& state) {
  const double folder = folderSecondsPerPicture() * static_cast<double>(state.range(0));
  state.counters["folder_form_s"] = folder;
  state.counters["folder_over_catalogue"] =
      benchmark::Counter(folder * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}

void similarBySignatures(benchmark::State& state) {
  OpenCatalogue& catalogue = catalogueOf(static_cast<std::size_t>(state.range(0)));
  folderSecondsPerPicture();
  for (auto _ : state)
    benchmark::DoNotOptimize(plm_catalogue::findSimilar(*catalogue.store, catalogue.matrix, catalogue.queryText,
                                                        catalogue.queryKey, kNearest));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  reportFolderForm(state);
}

// As findSimilarSections ranks, on the index read once.
void similarInCatalogue(benchmark::State& state) {
  OpenCatalogue& catalogue = catalogueOf(static_cast<std::size_t>(state.range(0)));
  folderSecondsPerPicture();
  for (auto _ : state) {
    std::vector<std::int64_t> ranked;
    for (const plm_shapesearch::Match& match : catalogue.index.nearest(catalogue.queryDescriptor, kNearest + 1))
      if (catalogue.indexKeys[match.entry] != catalogue.queryKey) ranked.push_back(catalogue.indexKeys[match.entry]);
    ranked.resize(std::min(ranked.size(), kNearest));
    benchmark::DoNotOptimize(catalogue.store->pathsOf(ranked));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
  reportFolderForm(state);
}

// What `similar QUERY --db FILE` does in a process of its own: the
// catalogue file opened, its search descriptors read, then ranked.
void similarFromFile(benchmark::State& state) {
  OpenCatalogue& catalogue = catalogueOf(static_cast<std::size_t>(state.range(0)));
  plm_catalogue::SectionQuery query;
  query.imageKey = catalogue.queryKey;
  query.descriptor = catalogue.queryDescriptor;
  for (auto _ : state) {
    const std::unique_ptr<plm_catalogue::CatalogueStore> store =
        plm_catalogue::openSqliteCatalogue(catalogue.path, plm_catalogue::CatalogueAccess::kExisting);
    benchmark::DoNotOptimize(
        plm_catalogue::findSimilarSections(*store, query, kNearest, plm_catalogue::SimilarStage::kAligned));
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void folderFormPerPicture(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) describePicture(i++);
}

}  // namespace

void registerCatalogueBenchmarks() {
  const struct {
    const char* name;
    void (*run)(benchmark::State&);
  } perSize[] = {{"Catalogue/open", openDescriptors},
                 {"Catalogue/similar", similarInCatalogue},
                 {"Catalogue/similar_from_file", similarFromFile},
                 {"Catalogue/open_signatures", openSignatures},
                 {"Catalogue/similar_signatures", similarBySignatures}};
  for (const auto& benchmarkOf : perSize)
    for (std::size_t size : kSizes)
      benchmark::RegisterBenchmark(benchmarkOf.name, benchmarkOf.run)
          ->Arg(static_cast<std::int64_t>(size))
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
  benchmark::RegisterBenchmark("Catalogue/folder_form_per_picture", folderFormPerPicture)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace plm_bench
