// The descriptor parameters: the conversion of the variables' texts, and the
// once-per-process lookup. The library reads the environment once per
// process, so every case of the lookup runs in a fresh process of its own (a
// death test in the "threadsafe" style runs the test binary again for just
// that test), sets the variables there, and exits 0 when all its checks hold.
#include <stdlib.h>

#include <atomic>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "PLMImageProfile.h"
#include "SignatureFixtures.h"
#include "SignatureParameters.h"
#include "SignatureText.h"
#include "TestSupport.h"

namespace {

using plm_profile::SignatureParameters;

// The conversion takes its texts as arguments and leaves the environment alone, so these cases can
// share one process, unlike the lookup tests further down.
TEST(SignatureParameters, ConvertsTheTextsOfTheVariablesThatAreSet) {
  const float kInfinity = std::numeric_limits<float>::infinity();
  struct Case {
    const char* name;
    const char* radial;
    const char* angular;
    const char* exponent;
    SignatureParameters expected;
  };
  // A null stands for a variable that is not set and selects the default, while an empty text
  // counts as set and converts to 0. The orders are narrowed to 16 bits: 70000 - 65536 = 4464, and
  // -1 + 65536 = 65535.
  const Case kCases[] = {
      {"none set: defaults", nullptr, nullptr, nullptr, {3, 12, 0.0f}},
      {"empty texts give 0, not the default", "", "", "", {0, 0, 0.0f}},
      {"not numbers give 0", "many", "x12", "high", {0, 0, 0.0f}},
      {"plain numbers", "5", "16", "0.5", {5, 16, 0.5f}},
      {"-1 wraps to 65535", "-1", nullptr, nullptr, {65535, 12, 0.0f}},
      {"70000 keeps its low 16 bits", nullptr, "70000", nullptr, {3, 4464, 0.0f}},
      {"atoi stops at the first non-digit", "4.9", "7 apples", nullptr, {4, 7, 0.0f}},
      {"leading blanks are skipped", " 6", "\t8", " 2", {6, 8, 2.0f}},
      {"0.1 rounds to the nearest float", nullptr, nullptr, "0.1", {3, 12, 0.1f}},
      {"beyond the float range: infinity", nullptr, nullptr, "1e300", {3, 12, kInfinity}},
      {"and below it: minus infinity", nullptr, nullptr, "-1e300", {3, 12, -kInfinity}},
      {"the largest float stays", nullptr, nullptr, "3.4028235e38", {3, 12, FLT_MAX}},
  };
  for (const Case& c : kCases) {
    const SignatureParameters p = plm_profile::signatureParametersFromTexts(c.radial, c.angular, c.exponent);
    EXPECT_EQ(p.radialOrder, c.expected.radialOrder) << c.name;
    EXPECT_EQ(p.angularOrder, c.expected.angularOrder) << c.name;
    // Exact comparison on purpose: 0.1 must give the very float that 0.1f is, and infinities of
    // the same sign compare equal.
    EXPECT_EQ(p.exponent, c.expected.exponent) << c.name;
  }
  // Kept out of the table because NaN is unequal to itself, so EXPECT_EQ could not pass for it.
  EXPECT_TRUE(std::isnan(plm_profile::signatureParametersFromTexts(nullptr, nullptr, "nan").exponent));
}

// ---- In a fresh process -------------------------------------------------

// Collects the failures of one child process; its exit code says whether
// there were any, and its stderr what they were.
class ChildChecks {
 public:
  // Records the failure and carries on, so one run of the child reports all its failed checks
  // instead of just the first.
  void expect(bool condition, const std::string& what) {
    if (condition) return;
    std::fprintf(stderr, "child check failed: %s\n", what.c_str());
    _failed = true;
  }
  // std::exit does not destroy the caller's local objects. That is why the tests keep their files
  // in an inner block that closes before this call; otherwise the temporary folder's destructor
  // would not run.
  [[noreturn]] void finish() { std::exit(_failed ? 1 : 0); }

 private:
  bool _failed = false;
};

// A null text removes the variable, which differs from setting it to an empty text. The final 1
// passed to setenv replaces a value that is already there.
void setVariable(const char* name, const char* text) {
  if (text)
    setenv(name, text, 1);
  else
    unsetenv(name);
}

// Writes or removes all three each time, so a value inherited from the parent process cannot leak
// into a case.
void setVariables(const char* radial, const char* angular, const char* exponent) {
  setVariable(plm_profile::kRadialOrderVariable, radial);
  setVariable(plm_profile::kAngularOrderVariable, angular);
  setVariable(plm_profile::kOrderExponentVariable, exponent);
}

// Treats two NaN exponents as the same, which plain == would not, so the case with exponent "nan"
// can be checked like the others.
bool sameParameters(const SignatureParameters& a, const SignatureParameters& b) {
  return a.radialOrder == b.radialOrder && a.angularOrder == b.angularOrder &&
         (a.exponent == b.exponent || (std::isnan(a.exponent) && std::isnan(b.exponent)));
}

std::string describeParameters(const SignatureParameters& p) {
  return std::to_string(p.radialOrder) + ", " + std::to_string(p.angularOrder) + ", " + std::to_string(p.exponent);
}

// The signature the library gives for a file: the number of values in the
// text, or -1 when the lists stayed empty.
struct Signature {
  // Stays at -1 when nothing was appended, which keeps a refused file apart from an appended but
  // empty text, counted as 0.
  int values = -1;
  std::string text;
};

// The lists start out empty here, so the appended signature is at index 0.
Signature signatureOf(const std::string& path) {
  PLMImageProfile profile;
  VyxListValVyxUnicodeString labels;
  VyxListValVyxUnicodeString signatures;
  profile.drop2DSignatureKRV(VyxUnicodeString(path.c_str()), "label", "", labels, signatures);
  Signature result;
  if (signatures.Size() == 0) return result;
  result.text = signatures[0].ConvertToChar();
  // Values are separated by single blanks, so the count is the blanks plus one: 34 blanks mean 35
  // values. An empty text starts from 0 instead.
  result.values = result.text.empty() ? 0 : 1;
  for (char c : result.text) result.values += c == ' ';
  return result;
}

// The files one child needs, in a folder it removes before exiting.
struct ChildFiles {
  // Must stay the first member: members are initialised in declaration order, and the paths below
  // are built by calling it.
  plm_test::TempDir dir;
  std::string section = dir.file("section.png");
  std::string rgbSection = dir.file("section-rgb.png");
  std::string missing = dir.file("missing.png");

  // Writes the same L section twice, once as a section image and once as RGB, a format the library
  // stops at. The third path is only named and no file is created for it.
  ChildFiles() {
    plm_test::saveSection(plm_test::lShape(), section);
    VyxPolyPolygon2D polygon;
    plm_test::buildPolygon(plm_test::lShape(), polygon);
    PLMImageProfile profile;
    profile.Reframe(polygon);
    profile.drawContourInImage(polygon);
    profile.fillSection();
    profile.save(VyxUnicodeString(rgbSection.c_str()), PLM_SAVE_RGB);
  }
};

// The library's text for the L section with the given parameters, built
// here from the descriptor directly.
std::string expectedText(unsigned short radialOrder, unsigned short angularOrder, float exponent) {
  const std::vector<unsigned int> words = plm_test::sectionWords(plm_test::lShape());
  const std::vector<float> values =
      plm_test::describe(words, plm_test::kSectionSide, plm_test::kSectionSide, radialOrder, angularOrder, exponent);
  return plm_profile::signatureText(values.data(), static_cast<unsigned short>(values.size())).ConvertToChar();
}

class SignatureEnvironment : public ::testing::Test {
 protected:
  // The style has to be set before the first EXPECT_EXIT. With the "fast" style the child is a
  // plain fork and would inherit parameters that this process had already looked up.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }
};

// Removes the variables first, then checks the parameters and the signature they lead to: 3 x 12 -
// 1 = 35 values.
TEST_F(SignatureEnvironment, VariablesNotSetGiveTheDefaults) {
  EXPECT_EXIT(
      {
        ChildChecks checks;
        {
          setVariables(nullptr, nullptr, nullptr);
          const SignatureParameters p = plm_profile::signatureParameters();
          checks.expect(sameParameters(p, {3, 12, 0.0f}), "defaults, got " + describeParameters(p));
          ChildFiles files;
          const Signature s = signatureOf(files.section);
          checks.expect(s.values == 35, "35 values, got " + std::to_string(s.values));
          checks.expect(s.text == expectedText(3, 12, 0.0f), "the descriptor's text for orders 3, 12");
        }
        checks.finish();
      },
      ::testing::ExitedWithCode(0), "");
}

TEST_F(SignatureEnvironment, VariablesSetAreConvertedAndReachTheDescriptor) {
  struct Case {
    const char* name;
    const char* radial;
    const char* angular;
    const char* exponent;
    // For accepted orders this is radial x angular - 1, so 1 and 2 give 1, and 2 and 5 give 9.
    int values;  // -1: nothing appended
    SignatureParameters parameters;
  };
  // The last column holds the converted parameters even for refused cases: the lookup itself
  // reports them unchanged, and it is the signature that is then not appended.
  const Case kCases[] = {
      {"orders 1 and 2: one value, no blank", "1", "2", nullptr, 1, {1, 2, 0.0f}},
      {"radial order 2, angular 5", "2", "5", nullptr, 9, {2, 5, 0.0f}},
      {"exponent 0.1", nullptr, nullptr, "0.1", 35, {3, 12, 0.1f}},
      {"empty radial order: 0, refused", "", nullptr, nullptr, -1, {0, 12, 0.0f}},
      {"radial order -1: 65535, refused", "-1", nullptr, nullptr, -1, {65535, 12, 0.0f}},
      {"angular order 70000: 4464, refused", nullptr, "70000", nullptr, -1, {3, 4464, 0.0f}},
      {"exponent nan: refused", nullptr, nullptr, "nan", -1, {3, 12, std::nanf("")}},
  };
  // Each case gets its own child process, since a second lookup in the same one would return the
  // first case's parameters. The case name is streamed after the macro to tell the cases apart in
  // the parent's report.
  for (const Case& c : kCases) {
    EXPECT_EXIT(
        {
          ChildChecks checks;
          {
            setVariables(c.radial, c.angular, c.exponent);
            const SignatureParameters p = plm_profile::signatureParameters();
            checks.expect(sameParameters(p, c.parameters), "parameters " + describeParameters(p));
            ChildFiles files;
            const Signature s = signatureOf(files.section);
            checks.expect(s.values == c.values, "values: " + std::to_string(s.values));
            if (c.values > 0)
              checks.expect(s.text == expectedText(p.radialOrder, p.angularOrder, p.exponent), "text: " + s.text);
          }
          checks.finish();
        },
        ::testing::ExitedWithCode(0), "")
        << c.name;
  }
}

// The first call fixes radial order 2, which gives 2 x 12 - 1 = 23 values. A new lookup would show
// in the count: orders 5 and 3 would give 14, and the defaults 35.
TEST_F(SignatureEnvironment, LaterChangesOfTheEnvironmentAreNotSeen) {
  EXPECT_EXIT(
      {
        ChildChecks checks;
        {
          ChildFiles files;
          setVariables("2", nullptr, nullptr);
          checks.expect(signatureOf(files.section).values == 23, "first call with radial order 2");
          setVariables("5", "3", "1");
          checks.expect(signatureOf(files.section).values == 23, "after setting radial order 5");
          setVariables(nullptr, nullptr, nullptr);
          checks.expect(signatureOf(files.section).values == 23, "after unsetting every variable");
          checks.expect(sameParameters(plm_profile::signatureParameters(), {2, 12, 0.0f}), "cached parameters");
        }
        checks.finish();
      },
      ::testing::ExitedWithCode(0), "");
}

// Makes three calls that stop early while radial order 2 is set, then changes it to 5. If one of
// them had done the lookup, the last call would give 23 values instead of 5 x 12 - 1 = 59. The
// capture keeps the message for the null path off the console.
TEST_F(SignatureEnvironment, CallsThatStopEarlyMakeNoLookup) {
  EXPECT_EXIT(
      {
        ChildChecks checks;
        {
          ChildFiles files;
          setVariables("2", nullptr, nullptr);
          testing::internal::CaptureStdout();
          signatureOf(files.missing);
          signatureOf(files.rgbSection);
          PLMImageProfile profile;
          VyxListValVyxUnicodeString labels;
          VyxListValVyxUnicodeString signatures;
          profile.drop2DSignatureKRV(VyxUnicodeString(nullptr), "label", "", labels, signatures);
          testing::internal::GetCapturedStdout();
          // None of those reached the lookup, so this call is the first one.
          setVariables("5", nullptr, nullptr);
          const Signature s = signatureOf(files.section);
          checks.expect(s.values == 59, "radial order 5 after the early stops, values: " + std::to_string(s.values));
        }
        checks.finish();
      },
      ::testing::ExitedWithCode(0), "");
}

// All three values differ from the defaults 3, 12 and 0, so a thread that got defaults or
// half-filled parameters would be noticed. 0.25 is exact in a float, which suits the exact
// comparison.
TEST_F(SignatureEnvironment, ConcurrentFirstCallsAllSeeOneLookup) {
  EXPECT_EXIT(
      {
        ChildChecks checks;
        {
          setVariables("4", "9", "0.25");
          constexpr int kThreads = 8;
          std::atomic<int> waiting{kThreads};
          std::vector<SignatureParameters> seen(kThreads);
          std::vector<std::thread> threads;
          for (int t = 0; t < kThreads; ++t)
            threads.emplace_back([&, t] {
              // Start together, so that the first calls overlap.
              --waiting;
              while (waiting.load() > 0) std::this_thread::yield();
              // Each thread writes only its own element of a vector sized beforehand, so no lock
              // is needed. The results are read after every thread has been joined.
              seen[t] = plm_profile::signatureParameters();
            });
          for (std::thread& thread : threads) thread.join();
          for (const SignatureParameters& p : seen)
            checks.expect(sameParameters(p, {4, 9, 0.25f}), "thread saw " + describeParameters(p));
        }
        checks.finish();
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
