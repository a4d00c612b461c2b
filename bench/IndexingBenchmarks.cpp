// What `plmimage index` does for each file, beside the two readings it did
// before, on one core:
//   IndexFiles/sections/one_reading   ImageAnalyser::analyseFile: the file
//                 read once, hashed from the same bytes, decoded once; the
//                 signature and the search descriptor from one decode, the
//                 signature's sums taken from the descriptor's pass
//   IndexFiles/sections/two_readings  the former work: a hashing pass over
//                 the file, the picture decoded from the file for its colours
//                 and its search descriptor, and drop2DSignatureKRV reading
//                 and decoding it again for the signature, its sums made
//                 afresh (the descriptor's kept sums are let go first, as
//                 they would not have been there)
//   IndexFiles/sections/decode        the decode alone, for scale
//   IndexFiles/kodak/...              the same over the 24 Kodak photographs
//                 (counted in strips while they decode)
// Each iteration goes through the whole set; items/s is files per second.
#include <benchmark/benchmark.h>

#include <sys/stat.h>

#include <string>
#include <vector>

#include "BenchInputs.h"
#include "BenchRegistry.h"
#include "ContentHash.h"
#include "ImageAnalysis.h"
#include "PLMImageProfile.h"
#include "SearchDescriptor.h"
#include "ShapeInputs.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPixelImage.h"
#include "VyxShapeDescriptorART2D.h"
#include "VyxUnicodeString.h"

namespace plm_bench {

namespace {

constexpr int kSections = 200;

// Section pictures as the section command saves them: stars of 3 to 10
// points, of several depths, each turned a little.
const std::vector<std::string>& sectionFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> made;
    for (int i = 0; i < kSections; ++i) {
      PLMImageProfile profile;
      drawStarSection(profile, 3 + i % 8, 0.3 + 0.05 * (i % 9), 0.013 * i);
      const std::string path = scratchFolder() + "/index-section-" + std::to_string(i) + ".png";
      if (profile.save(VyxUnicodeString(path.c_str()), PLM_SAVE_RGBA) == 0) made.push_back(path);
    }
    return made;
  }();
  return files;
}

const std::vector<std::string>& kodakFiles() {
  static const std::vector<std::string> files = [] {
    std::vector<std::string> found;
    if (photosFolder().empty()) return found;
    for (int number = 1; number <= 24; ++number) {
      char name[32];
      std::snprintf(name, sizeof name, "/kodak/kodim%02d.png", number);
      const std::string path = photosFolder() + name;
      struct stat info;
      if (stat(path.c_str(), &info) == 0) found.push_back(path);
    }
    return found;
  }();
  return files;
}

const std::vector<std::string>& filesOf(const std::string& set) {
  return set == "sections" ? sectionFiles() : kodakFiles();
}

plm_catalogue::FileStamp stampOf(const std::string& path) {
  plm_catalogue::FileStamp stamp;
  stamp.path = path;
  struct stat info;
  if (stat(path.c_str(), &info) == 0) stamp.size = info.st_size;
  return stamp;
}

// Lets go of the sums the shape descriptor keeps on this thread: a Run on
// a shape of one pixel replaces them.
void forgetKeptSums() {
  const unsigned int word = 0;
  VyxShapeDescriptorART2D descriptor;
  descriptor.SetImage(&word, 1, 1);
  descriptor.SetParameters(2, 1, 0.0f);
  benchmark::DoNotOptimize(descriptor.Run());
}

bool requireFiles(benchmark::State& state, const std::vector<std::string>& files) {
  if (!files.empty()) return true;
  state.SkipWithError("no input files");
  return false;
}

void oneReading(benchmark::State& state, const std::string& set) {
  const std::vector<std::string>& files = filesOf(set);
  if (!requireFiles(state, files)) return;
  std::vector<plm_catalogue::FileStamp> stamps;
  for (const std::string& path : files) stamps.push_back(stampOf(path));
  plm_catalogue::ImageAnalyser analyser;
  for (auto _ : state) {
    for (const plm_catalogue::FileStamp& stamp : stamps)
      benchmark::DoNotOptimize(analyser.analyseFile(stamp, 1, 1).record.pixels);
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void twoReadings(benchmark::State& state, const std::string& set) {
  const std::vector<std::string>& files = filesOf(set);
  if (!requireFiles(state, files)) return;
  plm_catalogue::ImageColourCounter colours;
  const PLMImageProfile profile;
  for (auto _ : state) {
    for (const std::string& path : files) {
      std::string hash;
      std::string error;
      if (!plm_catalogue::contentHashOfFile(path, hash, error)) continue;
      VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0);
      if (!image) continue;
      const bool section = image->GetBitsPerPixel() == 32;
      plm_shapesearch::SearchDescriptor descriptor;
      if (section) benchmark::DoNotOptimize(plm_shapesearch::describeSectionImage(*image, descriptor));
      plm_catalogue::ImageColourFacts facts;
      benchmark::DoNotOptimize(colours.count(*image, facts, error));
      image->Release();
      if (!section) continue;
      forgetKeptSums();
      VyxListValVyxUnicodeString labels;
      VyxListValVyxUnicodeString signatures;
      profile.drop2DSignatureKRV(VyxUnicodeString(path.c_str()), VyxUnicodeString(""), VyxUnicodeString(""), labels,
                                 signatures);
      benchmark::DoNotOptimize(signatures.Size());
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

void decodeOnly(benchmark::State& state, const std::string& set) {
  const std::vector<std::string>& files = filesOf(set);
  if (!requireFiles(state, files)) return;
  for (auto _ : state) {
    for (const std::string& path : files) {
      VyxPixelImage* image = VyxPixelImage::CreateFromFile(VyxString(path.c_str()), VyxReadOnly, 0);
      benchmark::DoNotOptimize(image);
      if (image) image->Release();
    }
  }
  state.SetItemsProcessed(state.iterations() * static_cast<int64_t>(files.size()));
}

}  // namespace

void registerIndexingBenchmarks() {
  using Run = void (*)(benchmark::State&, const std::string&);
  const struct {
    const char* name;
    Run run;
  } kRuns[] = {{"one_reading", oneReading}, {"two_readings", twoReadings}, {"decode", decodeOnly}};
  for (const std::string set : {"sections", "kodak"}) {
    if (set == "kodak" && photosFolder().empty()) continue;
    for (const auto& run : kRuns) {
      const Run body = run.run;
      benchmark::RegisterBenchmark(("IndexFiles/" + set + "/" + run.name).c_str(),
                                   [body, set](benchmark::State& state) { body(state, set); })
          ->Unit(benchmark::kMillisecond)
          ->UseRealTime();
    }
  }
}

}  // namespace plm_bench
