// The context stage: graph transduction on its own, and the stage after the
// two passes on shapes of known classes, with and without stored lists.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <vector>

#include "ContextRanking.h"
#include "GraphTransduction.h"
#include "ShapeClasses.h"
#include "ShapeIndex.h"

namespace {

using plm_shapesearch::ContextSource;
using plm_shapesearch::DescriptorListSource;
using plm_shapesearch::GraphEdge;
using plm_shapesearch::Match;

TEST(GraphTransduction, ScoresFollowTheChainsToTheQuery) {
  // 0 and 1 near the query, 2 near 1 only, 3 and 4 near each other and far
  // from everything else.
  const std::vector<double> query = {1.0, 1.2, 5.0, 40.0, 40.0};
  const std::vector<std::vector<GraphEdge>> edges = {
      {{1, 1.0}}, {{0, 1.0}, {2, 1.0}}, {{1, 1.0}}, {{4, 0.5}}, {{3, 0.5}}};
  plm_shapesearch::TransductionParameters parameters;
  parameters.neighbours = 2;
  parameters.scaleNeighbour = 1;
  const std::vector<double> scores = plm_shapesearch::transductionScores(query, edges, parameters);
  ASSERT_EQ(scores.size(), query.size());
  for (double s : scores) EXPECT_TRUE(s >= 0.0 && s <= 1.0) << s;
  EXPECT_GT(scores[0], scores[2]);
  EXPECT_GT(scores[1], scores[2]);
  EXPECT_GT(scores[2], 10.0 * std::max(scores[3], scores[4]));
  // Edges out of range or to a node itself are left out, not read.
  const std::vector<double> same = plm_shapesearch::transductionScores(
      query, {{{1, 1.0}, {0, 0.0}, {99, 0.1}}, {{0, 1.0}, {2, 1.0}}, {{1, 1.0}}, {{4, 0.5}}, {{3, 0.5}}}, parameters);
  EXPECT_EQ(same, scores);
  EXPECT_TRUE(plm_shapesearch::transductionScores({}, {}).empty());
}

// Shapes of four classes, eight each: the context stage puts more
// class-mates among each query's seven nearest than the passes before it.
class ContextStage : public testing::Test {
 protected:
  static void SetUpTestSuite() { _set = new plm_test::ClassedShapes(plm_test::starClasses(8)); }
  static void TearDownTestSuite() {
    delete _set;
    _set = nullptr;
  }
  void SetUp() override {
    for (const auto& d : _set->descriptors) ASSERT_TRUE(_index.add(d));
  }
  std::vector<Match> firstPasses(std::size_t query) const {
    std::vector<Match> first;
    for (const Match& m : _index.nearest(_set->descriptors[query], plm_shapesearch::kRerankDepth))
      if (m.entry != query) first.push_back(m);
    return first;
  }
  int sameClassAmongNearest(const std::vector<Match>& ranked, std::size_t query, std::size_t count) const {
    int same = 0;
    for (std::size_t k = 0; k < count && k < ranked.size(); ++k)
      same += _set->classes[ranked[k].entry] == _set->classes[query];
    return same;
  }

  static plm_test::ClassedShapes* _set;
  plm_shapesearch::ShapeIndex _index;
};

plm_test::ClassedShapes* ContextStage::_set = nullptr;

TEST_F(ContextStage, PutsMoreClassMatesNearerThanTheEarlierPasses) {
  DescriptorListSource source(_set->descriptors, _set->outlines);
  int aligned = 0;
  int context = 0;
  const std::size_t mates = 7;
  for (std::size_t q = 0; q < _set->classes.size(); ++q) {
    const std::vector<Match> first = firstPasses(q);
    aligned += sameClassAmongNearest(first, q, mates);
    const std::vector<Match> hits = plm_shapesearch::contextRanking(
        _set->descriptors[q], plm_shapesearch::outlineSpectrum(_set->outlines[q]), first, source, 0);
    ASSERT_EQ(hits.size(), first.size()) << "every candidate once";
    for (std::size_t k = 1; k < hits.size(); ++k) EXPECT_LE(hits[k - 1].distance, hits[k].distance) << q;
    EXPECT_EQ(hits.front().distance, 0.0);
    EXPECT_LE(hits.back().distance, 1.0);
    context += sameClassAmongNearest(hits, q, mates);
  }
  std::printf("star classes, class-mates among the 7 nearest of 32 queries: aligned %d, context %d of 224\n", aligned,
              context);
  EXPECT_GT(context, aligned);
  EXPECT_GE(context, 200);
}

TEST_F(ContextStage, ATurnedCopyFindsItsOriginalFirstAndCopiesComeTogether) {
  // Each shape turned by 37 degrees and drawn again is a query; its original
  // must come first, where diffusion alone could put a class-mate.
  DescriptorListSource source(_set->descriptors, _set->outlines);
  for (std::size_t q = 0; q < _set->classes.size(); q += 3) {
    std::vector<unsigned int> turned(_set->words[q].size(), plm_test::kWhiteWord);
    const double c = std::cos(37.0 * plm_test::kPi / 180.0), s = std::sin(37.0 * plm_test::kPi / 180.0);
    const double half = plm_test::kSectionSide / 2.0;
    for (int y = 0; y < plm_test::kSectionSide; ++y)
      for (int x = 0; x < plm_test::kSectionSide; ++x) {
        const int sx = static_cast<int>(std::floor(half + c * (x + 0.5 - half) + s * (y + 0.5 - half)));
        const int sy = static_cast<int>(std::floor(half - s * (x + 0.5 - half) + c * (y + 0.5 - half)));
        if (sx >= 0 && sy >= 0 && sx < plm_test::kSectionSide && sy < plm_test::kSectionSide)
          turned[y * plm_test::kSectionSide + x] = _set->words[q][sy * plm_test::kSectionSide + sx];
      }
    plm_shapesearch::SearchDescriptor query;
    ASSERT_EQ(plm_shapesearch::describeWords(turned.data(), plm_test::kSectionSide, plm_test::kSectionSide, query), 0);
    plm_shapesearch::OutlineDescriptor outline;
    ASSERT_TRUE(
        plm_shapesearch::describeOutlineWords(turned.data(), plm_test::kSectionSide, plm_test::kSectionSide, outline));
    const std::vector<Match> hits =
        plm_shapesearch::contextRanking(query, plm_shapesearch::outlineSpectrum(outline),
                                        _index.nearest(query, plm_shapesearch::kRerankDepth), source, 3);
    ASSERT_FALSE(hits.empty());
    EXPECT_EQ(hits.front().entry, q);
  }
  // Two copies of the query's shape: both first, before any class-mate.
  std::vector<plm_shapesearch::SearchDescriptor> descriptors = _set->descriptors;
  std::vector<plm_shapesearch::OutlineDescriptor> outlines = _set->outlines;
  descriptors.push_back(_set->descriptors[0]);
  outlines.push_back(_set->outlines[0]);
  descriptors.push_back(_set->descriptors[0]);
  outlines.push_back(_set->outlines[0]);
  plm_shapesearch::ShapeIndex index;
  for (const auto& d : descriptors) index.add(d);
  DescriptorListSource copies(descriptors, outlines);
  std::vector<Match> first;
  for (const Match& m : index.nearest(descriptors[0], plm_shapesearch::kRerankDepth))
    if (m.entry != 0) first.push_back(m);
  const std::vector<Match> hits =
      plm_shapesearch::contextRanking(descriptors[0], plm_shapesearch::outlineSpectrum(outlines[0]), first, copies, 2);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(std::min(hits[0].entry, hits[1].entry), descriptors.size() - 2);
  EXPECT_EQ(std::max(hits[0].entry, hits[1].entry), descriptors.size() - 1);
}

// Stored lists as `index` keeps them: the lists of the nearest bring in
// entries the first passes left out, and the query's own entry is not
// brought in.
class StoredLists : public DescriptorListSource {
 public:
  StoredLists(const std::vector<plm_shapesearch::SearchDescriptor>& d,
              const std::vector<plm_shapesearch::OutlineDescriptor>& o,
              std::map<std::size_t, plm_shapesearch::NeighbourList> lists)
      : DescriptorListSource(d, o), _lists(std::move(lists)) {}
  std::vector<std::optional<plm_shapesearch::NeighbourList>> neighbourLists(
      const std::vector<std::size_t>& entries) override {
    std::vector<std::optional<plm_shapesearch::NeighbourList>> found;
    for (std::size_t e : entries) {
      const auto at = _lists.find(e);
      found.push_back(at == _lists.end() ? std::nullopt : std::optional<plm_shapesearch::NeighbourList>(at->second));
    }
    return found;
  }

 private:
  std::map<std::size_t, plm_shapesearch::NeighbourList> _lists;
};

TEST_F(ContextStage, StoredListsAddTheirEntriesToTheCandidates) {
  // Every entry's list made as `index` makes it, from all the others.
  std::map<std::size_t, plm_shapesearch::NeighbourList> lists;
  DescriptorListSource plain(_set->descriptors, _set->outlines);
  for (std::size_t e = 0; e < _set->classes.size(); ++e)
    lists[e] = plm_shapesearch::neighbourListOf(
        plm_shapesearch::fuseCandidates(plm_shapesearch::outlineSpectrum(_set->outlines[e]), firstPasses(e), plain));
  StoredLists source(_set->descriptors, _set->outlines, lists);
  EXPECT_LE(lists[0].neighbours.size(), plm_shapesearch::kNeighbourListLength);
  // The first passes give the five nearest only; the rest come from lists.
  const std::size_t query = 9;
  std::vector<Match> first = firstPasses(query);
  first.resize(5);
  const std::vector<Match> hits = plm_shapesearch::contextRanking(
      _set->descriptors[query], plm_shapesearch::outlineSpectrum(_set->outlines[query]), first, source, 0, query);
  EXPECT_GT(hits.size(), first.size());
  for (const Match& m : hits) EXPECT_NE(m.entry, query);
  EXPECT_GE(sameClassAmongNearest(hits, query, 7), sameClassAmongNearest(first, query, 5));
}

}  // namespace
