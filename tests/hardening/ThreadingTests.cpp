// Eight threads, each with its own indexer and profile, on the same files and
// the same (shared, read-only) polygons, get exactly what one thread gets. The
// threads' first calls of drop2DSignatureKRV race on the one-time lookups of
// the signature's environment variables: all must see the same parameters.
//
// This binary holds only this test, so that its threads make the process's
// first lookups. Run it under ThreadSanitizer too (build with
// -DPLM_SANITIZE=thread): data races there fail the run.
#include <stdlib.h>

#include <atomic>
#include <cmath>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "HardeningFiles.h"
#include "PLMImageIndexing.h"
#include "PLMImageProfile.h"
#include "TestSupport.h"
#include "VyxListValVyxUnicodeString.h"
#include "VyxPolyPolygon2D.h"
#include "VyxUnicodeString.h"

namespace {

// Runs the same work in eight threads at once, then once more on the main thread, and requires
// equal results. The test sets the environment, writes the photo and the shared section and builds
// the polygons before any thread starts; from then on the threads only read them. Each worker has
// its own indexers, profiles, output file and slot in the results, which are read after all
// threads have joined. work computes a signature before anything else, because that first call is
// the race under test, and signs its own saved section at the end.
constexpr int kThreads = 8;
constexpr int kRadialOrder = 2;
constexpr int kAngularOrder = 4;
// The descriptor gives radial x angular - 1 values.
constexpr int kSignatureValues = kRadialOrder * kAngularOrder - 1;
constexpr int kCircleVertices = 28;
constexpr double kPi = 3.14159265358979323846;

// Everything one worker computes, to compare field by field.
struct WorkResult {
  // The first signature comes from the shared section file, the second from the file this worker
  // saved itself.
  std::string firstSignature;
  std::string secondSignature;
  int indexingResult = -1;
  int pixels = -1;
  int processed = -1;
  std::vector<std::pair<std::string, int>> table;
  std::string mainColours;
  std::vector<float> learnedRed;
  std::vector<unsigned int> raster;
  int saveResult = -1;
  bool circle = false;
  double centreX = 0;
  double centreY = 0;
  double radius = 0;

  // Floating-point fields are compared exactly: the same steps on the same input must give the
  // same bits in every thread. A field added to the struct has to be added here too, or
  // differences in it go unnoticed.
  bool operator==(const WorkResult& o) const {
    return firstSignature == o.firstSignature && secondSignature == o.secondSignature &&
           indexingResult == o.indexingResult && pixels == o.pixels && processed == o.processed && table == o.table &&
           mainColours == o.mainColours && learnedRed == o.learnedRed && raster == o.raster &&
           saveResult == o.saveResult && circle == o.circle && centreX == o.centreX && centreY == o.centreY &&
           radius == o.radius;
  }
};

// Passed to all workers by const reference. The polygon pointers own nothing: they point at locals
// of the test, which outlive the threads because it joins them.
struct Inputs {
  std::string photo;
  std::string section;
  const VyxPolyPolygon2D* sectionPolygon = nullptr;
  const VyxPolyPolygon2D* circlePolygon = nullptr;
  std::string outputFolder;
};

std::string signatureOf(const std::string& path) {
  PLMImageProfile profile;
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;
  profile.drop2DSignatureKRV(VyxUnicodeString(path.c_str()), VyxUnicodeString("section"), VyxUnicodeString(""), labels,
                             signatures);
  return signatures.Size() == 1 ? signatures[0].ConvertToChar() : std::string("<none>");
}

WorkResult work(const Inputs& inputs, int worker) {
  WorkResult result;
  result.firstSignature = signatureOf(inputs.section);

  PLMImageIndexing indexer;
  // This run's result is dropped; what gets recorded is the second run, made on an indexer that
  // has already been used.
  indexer.runColorIndexing(VyxUnicodeString(inputs.photo.c_str()));
  result.indexingResult = indexer.runColorIndexing(VyxUnicodeString(inputs.photo.c_str()));
  result.pixels = indexer._NbPixels;
  result.processed = indexer._NbProcessedPixels;
  for (int i = 0; i < indexer._NbCol; ++i)
    result.table.emplace_back(indexer._TabCol[i].Name.ConvertToChar(), indexer._TabCol[i].Count);
  VyxListValVyxUnicodeString names;
  VyxListValVyxUnicodeString percentages;
  indexer.getMainColors(names, percentages);
  for (int i = 0; i < names.Size(); ++i) {
    result.mainColours += names[i].ConvertToChar();
    // A name without a matching percentage gets "?", which avoids reading past the end of the
    // shorter list.
    result.mainColours += i < percentages.Size() ? percentages[i].ConvertToChar() : "?";
    result.mainColours += ' ';
  }

  // Learning alters the colour table, so it gets an indexer of its own.
  PLMImageIndexing learner;
  learner.getHSVThreshold(VyxUnicodeString("red"), VyxUnicodeString(inputs.photo.c_str()));
  const PLMReferenceColor& red = learner._TabCol[7];
  result.learnedRed = {red.H, red.S, red.V, red.dH, red.dS, red.dV, red.MinH, red.MaxH, red.MinS, red.MaxS};

  PLMImageProfile profile;
  profile.Reframe(*inputs.sectionPolygon);
  profile.drawContourInImage(*inputs.sectionPolygon);
  profile.fillSection();
  // Copies width x height pixels after the fill, since the profile and its buffer are gone when
  // work returns.
  result.raster.assign(profile._Pixels, profile._Pixels + profile._Width * profile._Height);
  // The worker's number keeps threads from writing the same file. The single run passes 8 and so
  // leaves the files of workers 0 to 7 alone.
  const std::string output = inputs.outputFolder + "/section-" + std::to_string(worker) + ".png";
  result.saveResult = profile.save(VyxUnicodeString(output.c_str()), PLM_SAVE_RGBA);
  VyxMathPoint2D centre;
  result.circle = profile.isItACircle(*inputs.circlePolygon, centre, result.radius);
  result.centreX = centre.x;
  result.centreY = centre.y;

  // Has to follow the save, as it reads that file back.
  result.secondSignature = signatureOf(output);
  return result;
}

void addRectangle(VyxPolyPolygon2D& polygon, VyxPolyFace2D* face, double x0, double y0, double x1, double y1) {
  VyxPolyLoop2D* loop = polygon.AddLoop(face);
  polygon.AddVertex(loop, VyxMathPoint2D(x0, y0));
  polygon.AddVertex(loop, VyxMathPoint2D(x1, y0));
  polygon.AddVertex(loop, VyxMathPoint2D(x1, y1));
  polygon.AddVertex(loop, VyxMathPoint2D(x0, y1));
}

TEST(Threading, EightThreadsAgreeWithOneAndShareTheEnvironmentLookups) {
  // Set before any thread exists, because changing the environment while other threads read it is
  // a data race. The final 1 overwrites a value inherited from the shell.
  ASSERT_EQ(setenv("Signature2DRadialOrder", std::to_string(kRadialOrder).c_str(), 1), 0);
  ASSERT_EQ(setenv("Signature2DAngularOrder", std::to_string(kAngularOrder).c_str(), 1), 0);
  // An inherited exponent could otherwise change the signatures from one machine to another.
  ASSERT_EQ(unsetenv("Signature2DOrderExponent"), 0);

  plm_test::TempDir dir;
  Inputs inputs;
  inputs.outputFolder = dir.path();
  inputs.photo = dir.file("photo.png");
  const plm_hardening::Picture picture = plm_hardening::blocksPicture({255, 255, 255}, {220, 30, 30}, {30, 60, 200});
  ASSERT_TRUE(plm_hardening::writePng(inputs.photo, picture, plm_hardening::PngLayout::kRgb8));

  VyxPolyPolygon2D section;
  VyxPolyFace2D* face = section.AddFace();
  addRectangle(section, face, 0, 0, 10, 6);
  // The second loop lies wholly inside the first and belongs to the same face.
  addRectangle(section, face, 3, 2, 7, 4);
  inputs.sectionPolygon = &section;
  VyxPolyPolygon2D circle;
  VyxPolyLoop2D* ring = circle.AddLoop(circle.AddFace());
  for (int i = 0; i < kCircleVertices; ++i) {
    // The last angle is 27/28 of a turn, so the first vertex is not repeated. At i = 7 it is a
    // quarter turn, giving the point (3, 14).
    const double angle = 2 * kPi * i / kCircleVertices;
    circle.AddVertex(ring, VyxMathPoint2D(3 + 10 * std::cos(angle), 4 + 10 * std::sin(angle)));
  }
  inputs.circlePolygon = &circle;
  {
    // Saves the section but does not sign it: a signature here would make the environment lookups
    // before the threads can race for them.
    PLMImageProfile profile;
    profile.Reframe(section);
    profile.drawContourInImage(section);
    profile.fillSection();
    inputs.section = dir.file("shared-section.png");
    ASSERT_EQ(profile.save(VyxUnicodeString(inputs.section.c_str()), PLM_SAVE_RGBA), 0);
  }

  // Sized in advance, so each thread writes its own element and the vector never reallocates under
  // them.
  std::vector<WorkResult> results(kThreads);
  std::atomic<int> waiting{kThreads};
  std::vector<std::thread> threads;
  for (int t = 0; t < kThreads; ++t) {
    // t is captured by value because the loop goes on changing it while the thread runs.
    threads.emplace_back([&, t] {
      // All start together, so that the first signature calls really race.
      waiting.fetch_sub(1);
      while (waiting.load() > 0) std::this_thread::yield();
      results[t] = work(inputs, t);
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Changing the environment now has no effect: the lookups were made once.
  ASSERT_EQ(setenv("Signature2DRadialOrder", "5", 1), 0);
  // Had the new order of 5 been picked up, the signature would have 5 x 4 - 1 = 19 values instead
  // of 7, and the count below would fail.
  const WorkResult single = work(inputs, kThreads);

  std::istringstream values(single.firstSignature);
  int count = 0;
  for (std::string value; values >> value;) ++count;
  EXPECT_EQ(count, kSignatureValues) << "signature: " << single.firstSignature;
  // The shared section and the worker's own file are drawn by the same steps, so their signatures
  // must be identical.
  EXPECT_EQ(single.firstSignature, single.secondSignature);
  EXPECT_EQ(single.indexingResult, 0);
  EXPECT_GT(single.processed, 0);
  EXPECT_EQ(single.saveResult, 0);
  EXPECT_TRUE(single.circle);
  EXPECT_NEAR(single.radius, 10.0, 1e-9);
  // The single run is checked against fixed expectations first, so agreement here cannot merely
  // mean that all runs failed alike.
  for (int t = 0; t < kThreads; ++t) EXPECT_TRUE(results[t] == single) << "thread " << t;
}

}  // namespace
