// Catalogue benchmarks: `similar QUERY --db FILE` on generated catalogues of
// 10 000, 100 000 and 1 000 000 section signatures, beside the folder form.
//   Catalogue/open/N     reading the signature matrix of a catalogue file
//   Catalogue/similar/N  one query against the matrix, the ten nearest, on
//                        one core (scan, exact re-ranking, paths)
//   Catalogue/folder_form_per_picture  what the folder form of `similar`
//                        does for each candidate: a section picture file
//                        read and described (its search descriptor)
// Catalogue/similar/N reports as counters what the folder form would take
// for N pictures at the per-picture time measured in this run
// (folder_form_s) and how many times longer that is (folder_over_catalogue).
//
// The signatures are texts of 35 numbers printed as drop2DSignatureKRV
// prints them, values drawn around those of real sections.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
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
#include "SignatureMatrix.h"
#include "SignatureNumbers.h"
#include "SimilarRanking.h"
#include "SqliteCatalogueStore.h"
#include "VyxPolyPolygon2D.h"
#include "VyxUnicodeString.h"

namespace plm_bench {

namespace {

constexpr std::size_t kValues = 35;
constexpr std::size_t kNearest = 10;
constexpr int kFolderPictures = 32;
constexpr double kFullTurn = 6.283185307179586;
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
  std::unique_ptr<plm_catalogue::CatalogueStore> store;
  plm_catalogue::SignatureMatrix matrix;
  std::string queryText;
  std::int64_t queryKey = -1;
};

// A catalogue file of `size` signatures, made on first use.
OpenCatalogue& catalogueOf(std::size_t size) {
  static std::map<std::size_t, std::unique_ptr<OpenCatalogue>> made;
  std::unique_ptr<OpenCatalogue>& slot = made[size];
  if (slot) return *slot;
  slot = std::make_unique<OpenCatalogue>();
  const std::string path = scratchFolder() + "/catalogue-" + std::to_string(size) + ".db";
  slot->store = plm_catalogue::openSqliteCatalogue(path, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
  plm_catalogue::CatalogueStore& store = *slot->store;
  const std::int64_t colours = store.colourSettingsKey({"first", "{}", {"black"}});
  const std::int64_t parameters = store.signatureParametersKey({});
  std::mt19937 random(static_cast<unsigned>(size));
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
    store.putImage(record);
    if (i == size / 2) slot->queryText = record.signatureText;
  }
  store.commitBatch();
  store.readSignatures({}, slot->matrix);
  for (std::size_t row = 0; row < slot->matrix.rows(); ++row)
    if (slot->matrix.keyOf(row) == static_cast<std::int64_t>(size / 2 + 1)) slot->queryKey = slot->matrix.keyOf(row);
  return *slot;
}

// Section pictures as the section command saves them: stars of 3 to 10
// points, each turned a little.
const std::vector<std::string>& folderPictures() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> made;
    for (int i = 0; i < kFolderPictures; ++i) {
      const int points = 3 + i % 8;
      VyxPolyPolygon2D polygon;
      VyxPolyLoop2D* loop = polygon.AddLoop(polygon.AddFace());
      for (int k = 0; k < 2 * points; ++k) {
        const double angle = 0.05 * i + kFullTurn * k / (2 * points);
        const double radius = k % 2 == 0 ? 1.0 : 0.5;
        polygon.AddVertex(loop, VyxMathPoint2D(radius * std::cos(angle), radius * std::sin(angle)));
      }
      PLMImageProfile profile;
      profile.Reframe(polygon);
      profile.drawContourInImage(polygon);
      profile.fillSection();
      const std::string path = scratchFolder() + "/folder-" + std::to_string(i) + ".png";
      profile.save(VyxUnicodeString(path.c_str()), 1);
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

void openCatalogue(benchmark::State& state) {
  OpenCatalogue& catalogue = catalogueOf(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    plm_catalogue::SignatureMatrix matrix;
    catalogue.store->readSignatures({}, matrix);
    benchmark::DoNotOptimize(matrix.blocks());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}

void similarInCatalogue(benchmark::State& state) {
  OpenCatalogue& catalogue = catalogueOf(static_cast<std::size_t>(state.range(0)));
  const double perPicture = folderSecondsPerPicture();
  for (auto _ : state)
    benchmark::DoNotOptimize(
        plm_catalogue::findSimilar(*catalogue.store, catalogue.matrix, catalogue.queryText, catalogue.queryKey, kNearest));
  state.SetItemsProcessed(state.iterations() * state.range(0));
  const double folder = perPicture * static_cast<double>(state.range(0));
  state.counters["folder_form_s"] = folder;
  state.counters["folder_over_catalogue"] = benchmark::Counter(folder * static_cast<double>(state.iterations()),
                                                               benchmark::Counter::kIsRate);
}

void folderFormPerPicture(benchmark::State& state) {
  std::size_t i = 0;
  for (auto _ : state) describePicture(i++);
}

}  // namespace

void registerCatalogueBenchmarks() {
  for (std::size_t size : kSizes)
    benchmark::RegisterBenchmark("Catalogue/open", openCatalogue)
        ->Arg(static_cast<std::int64_t>(size))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  for (std::size_t size : kSizes)
    benchmark::RegisterBenchmark("Catalogue/similar", similarInCatalogue)
        ->Arg(static_cast<std::int64_t>(size))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  benchmark::RegisterBenchmark("Catalogue/folder_form_per_picture", folderFormPerPicture)
      ->Unit(benchmark::kMicrosecond);
}

}  // namespace plm_bench
