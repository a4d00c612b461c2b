// What `plmimage serve` asks of a catalogue, on a generated one of
// 1 000 000 pictures (one in ten a section picture), once open:
//   Browse/open/N           the main colours and search descriptors read
//                           into memory (at start, and when the revision moves)
//   Browse/colours/N        one colour at least 40 %, the first page of 60
//                           with the facets and the page's paths
//   Browse/colours_two/N    two colours (20 % and 10 %), the same
//   Browse/colours_all/N    no colour: page 100 of every picture, facets
//   Browse/sql_search/N     the peer: the catalogue's SQL for the one-colour
//                           query, the first 60 as `search --top 60` lists
//                           them (no count, no facets)
//   Browse/similar/N        the ten nearest section pictures to an uploaded
//                           section, with their paths
// Photos have one to three main colours of ten names, shares drawn at random.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "BenchRegistry.h"
#include "CatalogueBrowser.h"
#include "ShapeInputs.h"
#include "SqliteCatalogueStore.h"

namespace plm_bench {

namespace {

constexpr std::size_t kPictures = 1000000;
constexpr std::size_t kSectionEvery = 10;
constexpr std::size_t kPage = 60;
const std::vector<std::string> kNames = {"black",  "white", "grey", "red",    "orange",
                                         "yellow", "green", "blue", "purple", "magenta"};

struct Browsed {
  std::string path;
  std::unique_ptr<plm_catalogue::CatalogueStore> store;  // the peer's
  std::unique_ptr<plm_catalogue::CatalogueBrowser> browser;
  plm_shapesearch::SearchDescriptor query;
};

Browsed& browsed() {
  static const std::unique_ptr<Browsed> made = [] {
    auto slot = std::make_unique<Browsed>();
    slot->path = scratchFolder() + "/browse-" + std::to_string(kPictures) + ".db";
    {
      auto store = plm_catalogue::openSqliteCatalogue(slot->path, plm_catalogue::CatalogueAccess::kCreateOrUpdate);
      const std::int64_t colours = store->colourSettingsKey({"first", "{}", kNames});
      const std::int64_t parameters = store->signatureParametersKey({});
      const std::vector<plm_shapesearch::SearchDescriptor>& stars = starDescriptors();
      std::mt19937 random(11);
      store->beginBatch();
      for (std::size_t i = 0; i < kPictures; ++i) {
        plm_catalogue::ImageRecord record;
        char name[64];
        std::snprintf(name, sizeof name, "/shop/%s/%07zu.png", i % kSectionEvery == 0 ? "sections" : "photos", i);
        record.file.path = name;
        record.contentHash = "xxh64:0000000000000000";
        record.colourSettingsKey = colours;
        record.signatureParametersKey = parameters;
        if (i % kSectionEvery == 0) {
          record.mainColours = {{"black", 100}};
          record.hasSearchDescriptor = true;
          record.searchDescriptor = variedDescriptor(stars[i % stars.size()], random);
          if (i == kPictures / 2) slot->query = record.searchDescriptor;
        } else {
          int left = 100;
          const int count = 1 + static_cast<int>(random() % 3);
          for (int c = 0; c < count && left > 0; ++c) {
            const int share = c + 1 == count ? left : 1 + static_cast<int>(random() % static_cast<unsigned>(left));
            record.mainColours.push_back({kNames[random() % kNames.size()], share});
            left -= share;
          }
        }
        store->putImage(record);
      }
      store->commitBatch();
    }
    slot->store = plm_catalogue::openSqliteCatalogue(slot->path, plm_catalogue::CatalogueAccess::kReadOnly);
    slot->browser = std::make_unique<plm_catalogue::CatalogueBrowser>(
        plm_catalogue::openSqliteCatalogue(slot->path, plm_catalogue::CatalogueAccess::kReadOnly));
    slot->browser->revision();  // reads it into memory
    return slot;
  }();
  return *made;
}

void openBrowser(benchmark::State& state) {
  Browsed& catalogue = browsed();
  for (auto _ : state) {
    plm_catalogue::CatalogueBrowser browser(
        plm_catalogue::openSqliteCatalogue(catalogue.path, plm_catalogue::CatalogueAccess::kReadOnly));
    benchmark::DoNotOptimize(browser.revision());
  }
}

void colourQuery(benchmark::State& state, const std::vector<plm_catalogue::ColourCriterion>& criteria,
                 std::size_t offset) {
  Browsed& catalogue = browsed();
  std::size_t total = 0;
  for (auto _ : state) {
    const plm_catalogue::ColourBrowse found = catalogue.browser->colours(criteria, offset, kPage);
    total = found.page.total;
    benchmark::DoNotOptimize(found.paths.data());
  }
  state.counters["matching"] = static_cast<double>(total);
}

void oneColour(benchmark::State& state) { colourQuery(state, {{"red", 40}}, 0); }
void twoColours(benchmark::State& state) { colourQuery(state, {{"red", 20}, {"white", 10}}, 0); }
void allPictures(benchmark::State& state) { colourQuery(state, {}, 99 * kPage); }

void sqlSearch(benchmark::State& state) {
  Browsed& catalogue = browsed();
  for (auto _ : state) benchmark::DoNotOptimize(catalogue.store->searchColours({{"red", 40}}, kPage));
}

void similarToUpload(benchmark::State& state) {
  Browsed& catalogue = browsed();
  for (auto _ : state)
    benchmark::DoNotOptimize(catalogue.browser->similarTo(catalogue.query, plm_shapesearch::OutlineDescriptor(), 10));
  state.counters["sections"] = static_cast<double>(kPictures / kSectionEvery);
}

}  // namespace

void registerBrowseBenchmarks() {
  const struct {
    const char* name;
    void (*run)(benchmark::State&);
  } runs[] = {{"Browse/open", openBrowser},       {"Browse/colours", oneColour},
              {"Browse/colours_two", twoColours}, {"Browse/colours_all", allPictures},
              {"Browse/sql_search", sqlSearch},   {"Browse/similar", similarToUpload}};
  for (const auto& run : runs)
    benchmark::RegisterBenchmark(run.name, run.run)
        ->Arg(static_cast<std::int64_t>(kPictures))
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
}

}  // namespace plm_bench
