// Section benchmarks:
//   Section/path               Reframe + drawContourInImage + fillSection
//   Section/path_and_save      the same, then save as PNG over one file
//   Section/path_and_save_new_files  the same, each save to a new file
//   Section/isItACircle_10000  circle recognition on a 10000-vertex loop
//   Signature/drop2DSignatureKRV  a saved section file to its signature text
//   Signature/decode           reading that file alone (VyxPixelImage)
//   Signature/descriptor       the shape descriptor alone, on its 200 x 200 words
// The section is a gear-like outer loop of 96 vertices with a round hole of
// 48: a part of the size and detail a catalogue section has.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "BenchInputs.h"
#include "BenchRegistry.h"
#include "PLMImageProfile.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPixelImage.h"
#include "VyxPolyPolygon2D.h"
#include "VyxShapeDescriptorART2D.h"
#include "VyxString.h"
#include "VyxUnicodeString.h"

namespace plm_bench {

namespace {

constexpr double kFullTurn = 6.283185307179586;
constexpr int kGearTeeth = 24;
constexpr int kVerticesPerTooth = 4;
constexpr double kGearOuterRadius = 50.0;
constexpr double kGearInnerRadius = 42.0;
constexpr int kHoleVertices = 48;
constexpr double kHoleRadius = 15.0;
constexpr int kCircleVertices = 10000;
constexpr unsigned short kRadialOrder = 3;
constexpr unsigned short kAngularOrder = 12;

void addRing(VyxPolyPolygon2D& polygon, VyxPolyLoop2D* loop, int vertices, double radius) {
  for (int i = 0; i < vertices; ++i) {
    const double angle = kFullTurn * i / vertices;
    polygon.AddVertex(loop, VyxMathPoint2D(radius * std::cos(angle), radius * std::sin(angle)));
  }
}

const VyxPolyPolygon2D& gearSection() {
  static const VyxPolyPolygon2D* section = [] {
    auto* polygon = new VyxPolyPolygon2D();
    VyxPolyFace2D* face = polygon->AddFace();
    VyxPolyLoop2D* outer = polygon->AddLoop(face);
    const int vertices = kGearTeeth * kVerticesPerTooth;
    for (int i = 0; i < vertices; ++i) {
      const double angle = kFullTurn * i / vertices;
      const double radius = (i % kVerticesPerTooth) < 2 ? kGearOuterRadius : kGearInnerRadius;
      polygon->AddVertex(outer, VyxMathPoint2D(radius * std::cos(angle), radius * std::sin(angle)));
    }
    addRing(*polygon, polygon->AddLoop(face), kHoleVertices, kHoleRadius);
    return polygon;
  }();
  return *section;
}

void reportRate(benchmark::State& state, const char* name) {
  state.counters[name] = benchmark::Counter(1.0, benchmark::Counter::kIsIterationInvariantRate);
}

void sectionPath(benchmark::State& state) {
  const VyxPolyPolygon2D& section = gearSection();
  for (auto _ : state) {
    PLMImageProfile profile;
    profile.Reframe(section);
    profile.drawContourInImage(section);
    profile.fillSection();
    benchmark::DoNotOptimize(profile._Pixels);
  }
  reportRate(state, "sections/s");
}

void sectionPathAndSave(benchmark::State& state) {
  const VyxPolyPolygon2D& section = gearSection();
  const VyxUnicodeString path((scratchFolder() + "/section.png").c_str());
  for (auto _ : state) {
    PLMImageProfile profile;
    profile.Reframe(section);
    profile.drawContourInImage(section);
    profile.fillSection();
    if (profile.save(path, PLM_SAVE_RGBA) != 0) {
      state.SkipWithError("save failed");
      break;
    }
  }
  reportRate(state, "sections/s");
}

// A batch export writes each section to a file of its own; replacing one
// file over and over costs more on a journalling file system, which forces
// the data of a file renamed over an existing one out to disk.
void sectionPathAndSaveNewFiles(benchmark::State& state) {
  const VyxPolyPolygon2D& section = gearSection();
  const std::string folder = scratchFolder();
  long serial = 0;
  for (auto _ : state) {
    PLMImageProfile profile;
    profile.Reframe(section);
    profile.drawContourInImage(section);
    profile.fillSection();
    const std::string file = folder + "/section_" + std::to_string(serial++) + ".png";
    if (profile.save(VyxUnicodeString(file.c_str()), PLM_SAVE_RGBA) != 0) {
      state.SkipWithError("save failed");
      break;
    }
  }
  reportRate(state, "sections/s");
}

void circleRecognition(benchmark::State& state) {
  VyxPolyPolygon2D circle;
  addRing(circle, circle.AddLoop(circle.AddFace()), kCircleVertices, kGearOuterRadius);
  const PLMImageProfile profile;
  for (auto _ : state) {
    VyxMathPoint2D centre;
    double radius = 0.0;
    benchmark::DoNotOptimize(profile.isItACircle(circle, centre, radius));
    benchmark::DoNotOptimize(radius);
  }
}

// The gear section saved once, as the signature reads it.
const std::string& savedSection() {
  static const std::string path = [] {
    const std::string file = scratchFolder() + "/signature_section.png";
    PLMImageProfile profile;
    profile.Reframe(gearSection());
    profile.drawContourInImage(gearSection());
    profile.fillSection();
    return profile.save(VyxUnicodeString(file.c_str()), PLM_SAVE_RGBA) == 0 ? file : std::string();
  }();
  return path;
}

// Minor page faults of this thread so far: the cost of buffers the allocator
// hands back to the kernel between calls, which time alone hides in noise.
long minorFaults() {
  rusage usage{};
  getrusage(RUSAGE_THREAD, &usage);
  return usage.ru_minflt;
}

void reportFaults(benchmark::State& state, long faultsBefore) {
  state.counters["faults/call"] =
      benchmark::Counter(static_cast<double>(minorFaults() - faultsBefore), benchmark::Counter::kAvgIterations);
}

void signature(benchmark::State& state) {
  if (savedSection().empty()) {
    state.SkipWithError("section could not be saved");
    return;
  }
  const PLMImageProfile profile;
  const VyxUnicodeString path(savedSection().c_str());
  const VyxUnicodeString label("gear");
  const VyxUnicodeString unused("");
  const long faults = minorFaults();
  for (auto _ : state) {
    VyxListValVyxUnicodeString labels;
    VyxListValVyxUnicodeString signatures;
    profile.drop2DSignatureKRV(path, label, unused, labels, signatures);
    if (signatures.Size() != 1) {
      state.SkipWithError("no signature");
      break;
    }
  }
  reportFaults(state, faults);
}

// The peer of drop2DSignatureKRV: the same file decoded and described by hand,
// with the words in a buffer that lives across iterations. The signature
// should cost no more than this plus its text.
void decodeThenDescriptor(benchmark::State& state) {
  if (savedSection().empty()) {
    state.SkipWithError("section could not be saved");
    return;
  }
  const VyxString path(savedSection().c_str());
  std::vector<unsigned int> words;
  const long faults = minorFaults();
  for (auto _ : state) {
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(path, VyxReadOnly, 0);
    if (!image) {
      state.SkipWithError("section could not be read");
      break;
    }
    int width = 0;
    int height = 0;
    image->GetSize(width, height);
    words.resize(static_cast<size_t>(width) * height);
    const unsigned char* pixels = image->GetPixels();
    for (size_t i = 0; i < words.size(); ++i) {
      words[i] = pixels[4 * i] | unsigned{pixels[4 * i + 1]} << 8 | unsigned{pixels[4 * i + 2]} << 16;
    }
    VyxShapeDescriptorART2D descriptor;
    descriptor.SetImage(words.data(), static_cast<unsigned short>(width), static_cast<unsigned short>(height));
    descriptor.SetParameters(kRadialOrder, kAngularOrder, 0.0f);
    descriptor.Run();
    float* values = nullptr;
    unsigned short count = 0;
    descriptor.GetDescriptor(values, count);
    benchmark::DoNotOptimize(values);
    delete[] values;
    image->Release();
  }
  reportFaults(state, faults);
}

void signatureDecode(benchmark::State& state) {
  if (savedSection().empty()) {
    state.SkipWithError("section could not be saved");
    return;
  }
  const VyxString path(savedSection().c_str());
  for (auto _ : state) {
    VyxPixelImage* image = VyxPixelImage::CreateFromFile(path, VyxReadOnly, 0);
    benchmark::DoNotOptimize(image);
    if (image) image->Release();
  }
}

void shapeDescriptor(benchmark::State& state) {
  PLMImageProfile profile;
  profile.Reframe(gearSection());
  profile.drawContourInImage(gearSection());
  profile.fillSection();
  for (auto _ : state) {
    VyxShapeDescriptorART2D descriptor;
    descriptor.SetImage(profile._Pixels, static_cast<unsigned short>(profile._Width),
                        static_cast<unsigned short>(profile._Height));
    descriptor.SetParameters(kRadialOrder, kAngularOrder, 0.0f);
    if (descriptor.Run() != 0) {
      state.SkipWithError("descriptor failed");
      break;
    }
    float* values = nullptr;
    unsigned short count = 0;
    descriptor.GetDescriptor(values, count);
    benchmark::DoNotOptimize(values);
    delete[] values;
  }
}

}  // namespace

void registerSectionBenchmarks() {
  benchmark::RegisterBenchmark("Section/path", sectionPath)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("Section/path_and_save", sectionPathAndSave)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Section/path_and_save_new_files", sectionPathAndSaveNewFiles)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Section/isItACircle_10000", circleRecognition)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Signature/drop2DSignatureKRV", signature)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("Signature/decode_then_descriptor", decodeThenDescriptor)
      ->Unit(benchmark::kMicrosecond)
      ->UseRealTime();
  benchmark::RegisterBenchmark("Signature/decode", signatureDecode)->Unit(benchmark::kMicrosecond)->UseRealTime();
  benchmark::RegisterBenchmark("Signature/descriptor", shapeDescriptor)->Unit(benchmark::kMicrosecond)->UseRealTime();
}

}  // namespace plm_bench
