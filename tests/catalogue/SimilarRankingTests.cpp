// The catalogue's shape ranking against the folder form's arithmetic: exact
// values from stored floats, the two scan kernels, and whole rankings on
// generated signatures full of ties and near ties.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "L1Scan.h"
#include "SignatureMatrix.h"
#include "SignatureNumbers.h"
#include "SimilarRanking.h"
#include "SqliteCatalogueStore.h"
#include "TestSupport.h"

namespace {

// Checks that signature numbers kept as floats still yield exact double distances, so that a
// search over a matrix ranks as one that parses the texts would. Single values are judged against
// a print to six digits and a parse back. The ranking test writes generated texts to a temporary
// store, reads them back as a matrix and compares the hits with a sorted brute-force list built
// from the same texts. The kernel test needs no store and compares both kernels with a plain loop.
double viaText(double value) {
  char text[32];
  std::snprintf(text, sizeof text, "%g", value);
  return std::strtod(text, nullptr);
}

TEST(SignatureNumbers, StoredFloatsGiveBackTheTextsDoubles) {
  // Values as drop2DSignatureKRV prints them: six digits, across decades,
  // at the edges of decades and of the exponent form.
  std::vector<double> values = {0.0,     1e-06, 2e-06,   0.123457, 0.5,        0.999999,    1.0,
                                9.99999, 10.0,  99999.9, 999999,   1e+06,      1.23457e+08, 1e-05,
                                9.5e-06, 0.1,   0.3,     3.14159,  1.00001e-05};
  std::mt19937 random(7);
  std::uniform_real_distribution<double> mantissa(1.0, 10.0);
  std::uniform_int_distribution<int> exponent(-6, 7);
  // Runs from 1e-06 to just under 1e+08, so both ends print in exponent form, which %g uses below
  // 1e-04 and from 1e+06 up.
  for (int i = 0; i < 200000; ++i) values.push_back(mantissa(random) * std::pow(10.0, exponent(random)));
  for (double value : values) {
    const double text = viaText(value);
    const float stored = static_cast<float>(text);
    // Plain widening would fail here: 0.1 stored as a float is about 0.1000000015. A float still
    // tells six-digit decimals apart, so the text's double can be recovered.
    ASSERT_EQ(plm_catalogue::exactValueOf(stored), text) << value;
  }
}

// Signatures whose words have few distinct digits, so that many distances
// tie exactly and many more lie within a float's rounding of each other.
std::vector<std::string> generatedTexts(size_t count, size_t dimensions, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_int_distribution<int> digit(0, 3);
  std::uniform_int_distribution<int> scale(1, 3);
  std::vector<std::string> texts;
  for (size_t i = 0; i < count; ++i) {
    std::string text;
    for (size_t d = 0; d < dimensions; ++d) {
      char word[32];
      // Digits 2 and 3 print 0.200003 over scale 1 and 0.0666677 over scale 3; the 1e-6 part makes
      // the near ties.
      std::snprintf(word, sizeof word, "%g", (0.1 * digit(random) + 1e-6 * digit(random)) / scale(random));
      text += (d ? " " : "") + std::string(word);
    }
    texts.push_back(text);
    // A copy directly follows its original, so text 3 is also text 4. A count of 1500 gives 214
    // copies, 1714 texts in all.
    if (i % 7 == 3) texts.push_back(text);  // duplicates: exact ties
  }
  return texts;
}

double folderDistance(const std::vector<double>& a, const std::vector<double>& b) {
  double sum = 0.0;
  // Adds doubles in dimension order, because the result is compared for equality and another order
  // could round differently. b must be at least as long as a.
  for (size_t i = 0; i < a.size(); ++i) sum += std::abs(a[i] - b[i]);
  return sum;
}

TEST(SimilarRanking, MatchesTheFolderFormOnTiesAndNearTies) {
  plm_test::TempDir dir;
  auto store = plm_catalogue::openSqliteCatalogue(dir.file("c.db"), plm_catalogue::CatalogueAccess::kCreateOrUpdate);
  const size_t dimensions = 35;
  const std::vector<std::string> texts = generatedTexts(1500, dimensions, 11);
  std::vector<std::string> paths;
  const std::int64_t colours = store->colourSettingsKey({"first", "{}", {}});
  const std::int64_t parameters = store->signatureParametersKey({});
  store->beginBatch();
  for (size_t i = 0; i < texts.size(); ++i) {
    plm_catalogue::ImageRecord record;
    // 7919 shares no factor with 1714, so no two names are equal. The copies 3 and 4 become
    // /s/01475.png and /s/00824.png: the later row must rank first.
    char name[32];
    // Names out of insertion order, so that ties must be ordered by path.
    std::snprintf(name, sizeof name, "/s/%05zu.png", (i * 7919) % texts.size());
    record.file.path = name;
    record.colourSettingsKey = colours;
    record.signatureParametersKey = parameters;
    record.hasSignature = true;
    record.signatureText = texts[i];
    record.signatureValues = plm_catalogue::signatureFloats(texts[i]);
    store->putImage(record);
    paths.push_back(name);
  }
  store->commitBatch();
  plm_catalogue::SignatureMatrix matrix;
  store->readSignatures({}, matrix);
  ASSERT_EQ(matrix.rows(), texts.size());

  // Query 3 has its copy in row 4, so its best hit lies at distance 0 under another path.
  for (size_t queryIndex : {size_t{0}, size_t{3}, size_t{500}}) {
    const std::vector<double> query = plm_catalogue::signatureDoubles(texts[queryIndex]);
    std::vector<plm_catalogue::SimilarHit> expected;
    for (size_t i = 0; i < texts.size(); ++i)
      if (i != queryIndex)
        expected.push_back({0, paths[i], folderDistance(query, plm_catalogue::signatureDoubles(texts[i]))});
    std::stable_sort(expected.begin(), expected.end(), [](const auto& a, const auto& b) {
      return a.distance != b.distance ? a.distance < b.distance : a.path < b.path;
    });
    // Relies on rows standing in insertion order: the key must name the query's own image, the one
    // the expected list leaves out.
    const std::int64_t queryKey = matrix.keyOf(queryIndex);
    for (size_t top : {size_t{1}, size_t{10}, size_t{200}, size_t{0}}) {
      for (plm_catalogue::ScanKernel kernel :
           {plm_catalogue::ScanKernel::kPreferred, plm_catalogue::ScanKernel::kPortable}) {
        SCOPED_TRACE("query " + std::to_string(queryIndex) + ", top " + std::to_string(top));
        const auto hits = plm_catalogue::findSimilar(*store, matrix, texts[queryIndex], queryKey, top, kernel);
        // A top of 0 asks for the whole ranking, 1713 hits here.
        const size_t want = top == 0 ? expected.size() : top;
        ASSERT_EQ(hits.size(), want);
        for (size_t k = 0; k < want; ++k) {
          ASSERT_EQ(hits[k].path, expected[k].path) << "rank " << k;
          ASSERT_EQ(hits[k].distance, expected[k].distance) << "rank " << k;
        }
      }
    }
  }
}

TEST(SimilarRanking, KernelsGiveTheSameFloats) {
  std::mt19937 random(3);
  std::uniform_real_distribution<float> value(0.0f, 1.0f);
  for (size_t dimensions : {size_t{1}, size_t{35}}) {
    plm_catalogue::SignatureMatrix m;
    std::vector<float> row(dimensions);
    for (int r = 0; r < 77; ++r) {  // not a whole number of blocks
      for (float& v : row) v = value(random);
      m.row(r, row.data(), row.size());
    }
    std::vector<float> query(dimensions);
    for (float& v : query) v = value(random);
    const std::vector<float> preferred = plm_catalogue::l1Distances(m, query.data());
    const std::vector<float> portable =
        plm_catalogue::l1Distances(m, query.data(), plm_catalogue::ScanKernel::kPortable);
    ASSERT_EQ(preferred.size(), portable.size());
    for (size_t r = 0; r < m.rows(); ++r) {
      // Adds floats in dimension order; a kernel that took the 35 dimensions in another order
      // could differ in the last bits and fail the equality below.
      float sum = 0.0f;
      for (size_t d = 0; d < dimensions; ++d) sum += std::fabs(query[d] - m.value(r, d));
      EXPECT_EQ(preferred[r], sum);
      EXPECT_EQ(portable[r], sum);
    }
  }
}

}  // namespace
