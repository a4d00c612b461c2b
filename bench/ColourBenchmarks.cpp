// Colour indexing benchmarks, side by side for every input:
//   Index/<set>/library       runColorIndexing on the image in memory
//   Index/<set>/literal       the reference pixel loop (countColoursLiteral)
//   Index/<set>/opencv_peer   the OpenCV way, made exact (OpenCvPeer.h)
//   Index/<set>/read_pixels   reading every pixel byte once: the memory floor
//   IndexFile/<file>/decode   reading the file alone (VyxPixelImage)
//   IndexFile/<file>/library  runColorIndexing on the file's path
// Every one reports MP/s, megapixels per second of wall time.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "BenchRegistry.h"
#include "ColourAnalyser.h"
#include "PLMImageIndexing.h"
#include "StreamedIndexing.h"
#include "VyxString.h"
#include "VyxUnicodeString.h"
#include "counting/FastColourCounting.h"
#include "counting/LiteralColourCounting.h"

#ifdef PLM_BENCH_HAVE_OPENCV
#include "OpenCvPeer.h"
#endif

namespace plm_bench {

namespace {

// Times several ways of counting an image's pixels by reference colour and registers them with
// Google Benchmark under names built from the input set. An entry looks up its set by name, gives
// up through requireImages or requireFiles when the set is empty, does its work in the timed loop
// and then reports a rate from the set's pixel total. Results pass through DoNotOptimize so that
// the compiler cannot drop the work. The OpenCV entry is timed only after its counts have matched
// those of countColoursFast. registerColourBenchmarks must run before the benchmarks are started.
constexpr double kPixelsPerMegapixel = 1e6;

// The caller passes the pixels of one pass over the set; the counter flag multiplies by the
// iterations and divides by the measured time. A set of 12,000,000 pixels run 10 times in 0.5 s
// gives 12 * 10 / 0.5 = 240 MP/s.
void reportMegapixels(benchmark::State& state, int64_t pixelsPerIteration) {
  state.counters["MP/s"] = benchmark::Counter(static_cast<double>(pixelsPerIteration) / kPixelsPerMegapixel,
                                              benchmark::Counter::kIsIterationInvariantRate);
}

// On false the state is already marked as failed, so the caller must return before its loop and
// its rate report.
bool requireImages(benchmark::State& state, const std::vector<const LoadedImage*>& images) {
  if (!images.empty()) return true;
  state.SkipWithError("input could not be loaded");
  return false;
}

void indexWithLibrary(benchmark::State& state, const std::string& set) {
  const std::vector<const LoadedImage*>& images = memorySet(set);
  if (!requireImages(state, images)) return;
  for (auto _ : state) {
    for (const LoadedImage* image : images) {
      // A new indexer for each image keeps counts from carrying over between images; its
      // construction is part of the measured time.
      PLMImageIndexing indexer;
      benchmark::DoNotOptimize(indexer.runColorIndexing(image->image()));
      benchmark::DoNotOptimize(indexer._NbProcessedPixels);
    }
  }
  reportMegapixels(state, pixelsOf(images));
}

void indexWithLiteralLoop(benchmark::State& state, const std::string& set) {
  const std::vector<const LoadedImage*>& images = memorySet(set);
  if (!requireImages(state, images)) return;
  for (auto _ : state) {
    for (const LoadedImage* image : images) {
      PLMImageIndexing indexer;
      // The indexer only lends its record table here; the counting itself bypasses
      // runColorIndexing.
      benchmark::DoNotOptimize(plm_colour::countColoursLiteral(indexer._TabCol, indexer._NbCol, image->bytes(),
                                                               image->pixels(), image->bytesPerPixel()));
    }
  }
  reportMegapixels(state, pixelsOf(images));
}

// Every pixel byte read once, eight at a time.
void readPixels(benchmark::State& state, const std::string& set) {
  const std::vector<const LoadedImage*>& images = memorySet(set);
  if (!requireImages(state, images)) return;
  for (auto _ : state) {
    for (const LoadedImage* image : images) {
      const size_t size = static_cast<size_t>(image->pixels()) * image->bytesPerPixel();
      uint64_t lanes[4] = {0, 0, 0, 0};
      size_t i = 0;
      // Four separate lanes take 32 bytes a step without one XOR waiting for the other three. With
      // 100 bytes this loop runs at 0, 32 and 64, and the loop after it takes the last 4 bytes.
      for (; i + sizeof lanes <= size; i += sizeof lanes) {
        uint64_t words[4];
        // memcpy reads the words without asking for 8-byte alignment of the pixel data.
        std::memcpy(words, image->bytes() + i, sizeof words);
        for (int k = 0; k < 4; ++k) lanes[k] ^= words[k];
      }
      for (; i < size; ++i) lanes[0] ^= image->bytes()[i];
      // Folding all the lanes into one kept value makes every byte read count towards a result;
      // otherwise the reads could be optimised away.
      benchmark::DoNotOptimize(lanes[0] ^ lanes[1] ^ lanes[2] ^ lanes[3]);
    }
  }
  reportMegapixels(state, pixelsOf(images));
}

#ifdef PLM_BENCH_HAVE_OPENCV
// The peer is measured only on inputs where it gives the library's counts
// exactly, record by record; it is checked once per input.
bool peerAgreesWithLibrary(const std::string& set, const OpenCvPeer& peer, std::string& why) {
  // Keyed by set name and kept for the whole process, because the framework may call a benchmark
  // function several times while it settles the iteration count. An empty verdict means agreement.
  static std::map<std::string, std::string> verdicts;
  auto found = verdicts.find(set);
  if (found == verdicts.end()) {
    std::string verdict;
    for (const LoadedImage* image : memorySet(set)) {
      PLMImageIndexing indexer;
      const int64_t classified = plm_colour::countColoursFast(indexer._TabCol, indexer._NbCol, image->bytes(),
                                                              image->pixels(), image->bytesPerPixel());
      const PeerCounts counts = peer.count(*image);
      // A differing total already fills the verdict, which keeps the record loop below from
      // running and replacing the reason.
      if (counts.classified != classified) verdict = "classified pixels differ";
      for (int i = 0; i < indexer._NbCol && verdict.empty(); ++i) {
        if (counts.perRecord[i] != indexer._TabCol[i].Count) {
          verdict = "record " + std::to_string(i) + ": peer " + std::to_string(counts.perRecord[i]) + ", library " +
                    std::to_string(indexer._TabCol[i].Count);
        }
      }
      if (!verdict.empty()) break;
    }
    // Stored on agreement too, so that a matching set is not counted again.
    found = verdicts.emplace(set, verdict).first;
  }
  why = found->second;
  return why.empty();
}

void indexWithOpenCvPeer(benchmark::State& state, const std::string& set) {
  const std::vector<const LoadedImage*>& images = memorySet(set);
  if (!requireImages(state, images)) return;
  // Needed only for its record table. The peer derives its bounds from that table once, outside
  // the timed loop, and the default-built indexers in the check are what its records are compared
  // with, index by index.
  PLMImageIndexing indexer;
  const OpenCvPeer peer(indexer._TabCol, indexer._NbCol);
  std::string why;
  if (!peerAgreesWithLibrary(set, peer, why)) {
    std::fprintf(stderr, "plmimage_bench: OpenCV peer counts differ from the library's on %s (%s)\n", set.c_str(),
                 why.c_str());
    state.SkipWithError(("peer counts differ: " + why).c_str());
    return;
  }
  for (auto _ : state) {
    for (const LoadedImage* image : images) benchmark::DoNotOptimize(peer.count(*image).classified);
  }
  reportMegapixels(state, pixelsOf(images));
}
#endif

bool requireFiles(benchmark::State& state, const std::vector<std::string>& paths) {
  if (!paths.empty()) return true;
  state.SkipWithError("input file could not be prepared");
  return false;
}

void decodeFiles(benchmark::State& state, const std::string& set) {
  const std::vector<std::string>& paths = fileSet(set);
  if (!requireFiles(state, paths)) return;
  std::vector<VyxString> names;
  // The paths are converted ahead of the loop so that string building stays out of the decode
  // time.
  for (const std::string& path : paths) names.emplace_back(path.c_str());
  for (auto _ : state) {
    for (const VyxString& name : names) {
      VyxPixelImage* image = VyxPixelImage::CreateFromFile(name, VyxReadOnly, 0);
      benchmark::DoNotOptimize(image);
      // Releasing inside the loop keeps decoded images from piling up over the iterations, and its
      // cost counts as part of the decode.
      if (image) image->Release();
    }
  }
  reportMegapixels(state, pixelsOfFileSet(set));
}

void indexFilesWithLibrary(benchmark::State& state, const std::string& set) {
  const std::vector<std::string>& paths = fileSet(set);
  if (!requireFiles(state, paths)) return;
  std::vector<VyxUnicodeString> names;
  for (const std::string& path : paths) names.emplace_back(path.c_str());
  for (auto _ : state) {
    for (const VyxUnicodeString& name : names) {
      PLMImageIndexing indexer;
      // Given a name instead of an image, the call covers reading the file as well as counting, so
      // its time compares with the decode entry plus the in-memory one.
      benchmark::DoNotOptimize(indexer.runColorIndexing(name));
    }
  }
  reportMegapixels(state, pixelsOfFileSet(set));
}

// What `plmimage colours FILE` does in the first-pixel mode: the file decodes
// strip by strip on a second thread while this one counts.
void indexFilesWhileDecoding(benchmark::State& state, const std::string& set) {
  const std::vector<std::string>& paths = fileSet(set);
  if (!requireFiles(state, paths)) return;
  for (auto _ : state) {
    for (const std::string& path : paths) {
      PLMImageIndexing indexer;
      std::string reason;
      benchmark::DoNotOptimize(plm_toolkit::indexFileInStrips(path, indexer, reason));
    }
  }
  reportMegapixels(state, pixelsOfFileSet(set));
}

// What `plmimage colours FILE` does whatever the picture: strips where the
// strip read takes it, else the whole picture (an RGBA cut-out, say).
void analyseFiles(benchmark::State& state, const std::string& set) {
  const std::vector<std::string>& paths = fileSet(set);
  if (!requireFiles(state, paths)) return;
  // One analyser serves all files and iterations, so its construction is not timed, unlike the
  // indexers made inside the loops of the other file entries.
  plm_toolkit::ColourAnalyser analyser;
  for (auto _ : state) {
    for (const std::string& path : paths) benchmark::DoNotOptimize(analyser.analyseFile(path).ok);
  }
  reportMegapixels(state, pixelsOfFileSet(set));
}

using SetBenchmark = void (*)(benchmark::State&, const std::string&);

// The lambda holds copies of run and set because it is called long after this function has
// returned. Wall time is chosen because the default clock follows the CPU time of the main thread
// and would miss work done on a second one.
void add(const std::string& name, SetBenchmark run, const std::string& set) {
  benchmark::RegisterBenchmark(name.c_str(), [run, set](benchmark::State& state) { run(state, set); })
      ->Unit(benchmark::kMillisecond)
      ->UseRealTime();
}

}  // namespace

void registerColourBenchmarks() {
  for (const std::string& set : memorySetNames()) {
    add("Index/" + set + "/library", indexWithLibrary, set);
    add("Index/" + set + "/literal", indexWithLiteralLoop, set);
#ifdef PLM_BENCH_HAVE_OPENCV
    add("Index/" + set + "/opencv_peer", indexWithOpenCvPeer, set);
#endif
    add("Index/" + set + "/read_pixels", readPixels, set);
  }
  for (const std::string& set : fileSetNames()) {
    add("IndexFile/" + set + "/decode", decodeFiles, set);
    add("IndexFile/" + set + "/library", indexFilesWithLibrary, set);
    add("IndexFile/" + set + "/while_decoding", indexFilesWhileDecoding, set);
    add("IndexFile/" + set + "/analyser", analyseFiles, set);
  }
}

}  // namespace plm_bench
