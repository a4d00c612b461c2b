// The indexer's table: the predefined records, copying and assignment, and
// the overlap report.
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ColourTestImages.h"
#include "PLMImageIndexing.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace {

using plm_colour_test::MemoryImage;
using plm_colour_test::Rgb;

// Holds the colour table of a new indexer against a written-down copy and then tests what follows
// from its numbers: which colours fall into which records, and which records overlap. A row gives
// the centre of a box in hue, saturation and value and its full width in each, all on a scale from
// 0 to 1; `index` is the place in the table. The two lookup helpers ask the records in use whether
// they hold a colour, and the compare helpers check copies over the whole table, spare records
// included. Several tests change public fields of the indexer by hand, so each builds its own.
struct ExpectedRow {
  int index;
  const char* name;
  float h, s, v, dh, ds, dv;
};

// A box reaches half a width to either side of its centre. Record 8 covers hue 0 to 0.042,
// saturation 0.15 to 1 and value 0.2 to 1. Red lies at both ends of the hue scale and so needs
// records at both, 7 and 8 near 0, 9 and 10 near 1. Records of one name stand next to each other,
// and the merge of an indexing run depends on that.
const ExpectedRow kExpectedTable[] = {
    {0, "black", 0.500f, 0.500f, 0.100f, 1.000f, 1.000f, 0.200f},
    {1, "white", 0.500f, 0.040f, 0.925f, 1.000f, 0.080f, 0.150f},
    {2, "grey", 0.500f, 0.040f, 0.525f, 1.000f, 0.080f, 0.650f},
    {3, "grey", 0.646f, 0.160f, 0.525f, 0.069f, 0.160f, 0.650f},
    {4, "grey", 0.500f, 0.115f, 0.280f, 1.000f, 0.070f, 0.160f},
    {5, "grey", 0.608f, 0.165f, 0.565f, 0.267f, 0.170f, 0.730f},
    {6, "grey", 0.608f, 0.310f, 0.465f, 0.267f, 0.120f, 0.530f},
    {7, "red", 0.021f, 0.115f, 0.680f, 0.042f, 0.070f, 0.640f},
    {8, "red", 0.021f, 0.575f, 0.600f, 0.042f, 0.850f, 0.800f},
    {9, "red", 0.960f, 0.115f, 0.680f, 0.081f, 0.070f, 0.640f},
    {10, "red", 0.960f, 0.575f, 0.600f, 0.081f, 0.850f, 0.800f},
    {11, "orange", 0.090f, 0.115f, 0.680f, 0.097f, 0.070f, 0.640f},
    {12, "orange", 0.090f, 0.575f, 0.600f, 0.097f, 0.850f, 0.800f},
    {13, "yellow", 0.174f, 0.115f, 0.680f, 0.069f, 0.070f, 0.640f},
    {14, "yellow", 0.174f, 0.575f, 0.600f, 0.069f, 0.850f, 0.800f},
    {15, "green", 0.342f, 0.115f, 0.680f, 0.267f, 0.070f, 0.640f},
    {16, "green", 0.335f, 0.575f, 0.600f, 0.253f, 0.850f, 0.800f},
    {17, "green", 0.468f, 0.900f, 0.550f, 0.014f, 0.200f, 0.700f},
    {18, "blue", 0.592f, 0.225f, 0.965f, 0.233f, 0.290f, 0.070f},
    {19, "blue", 0.592f, 0.685f, 0.600f, 0.233f, 0.630f, 0.800f},
    {20, "blue", 0.713f, 0.950f, 0.600f, 0.008f, 0.100f, 0.800f},
    {21, "blue", 0.592f, 0.310f, 0.830f, 0.233f, 0.120f, 0.200f},
    {22, "blue", 0.468f, 0.475f, 0.600f, 0.014f, 0.650f, 0.800f},
    {23, "blue", 0.468f, 0.900f, 0.950f, 0.014f, 0.200f, 0.100f},
    {24, "purple", 0.787f, 0.115f, 0.680f, 0.092f, 0.070f, 0.640f},
    {25, "purple", 0.787f, 0.575f, 0.600f, 0.092f, 0.850f, 0.800f},
    {26, "purple", 0.725f, 0.310f, 0.830f, 0.033f, 0.120f, 0.200f},
    {27, "purple", 0.713f, 0.635f, 0.600f, 0.008f, 0.530f, 0.800f},
    {28, "purple", 0.729f, 0.685f, 0.600f, 0.025f, 0.630f, 0.800f},
    {29, "purple", 0.725f, 0.225f, 0.965f, 0.033f, 0.290f, 0.070f},
    {30, "magenta", 0.876f, 0.115f, 0.680f, 0.086f, 0.070f, 0.640f},
    {31, "magenta", 0.876f, 0.575f, 0.600f, 0.086f, 0.850f, 0.800f},
};

// Empty lines between newlines are kept, which the line count of the overlap report relies on.
std::vector<std::string> linesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream stream(text);
  for (std::string line; std::getline(stream, line);) lines.push_back(line);
  return lines;
}

// Indices of the records in use whose box holds the colour of these bytes.
std::vector<int> recordsHolding(PLMImageIndexing& indexer, Rgb colour) {
  float h = 0, s = 0, v = 0;
  // The conversion takes components from 0 to 1, so the bytes are divided by 255 first.
  VyxConvertFloatRGBToFloatHSV(colour.r / 255.0f, colour.g / 255.0f, colour.b / 255.0f, &h, &s, &v);
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  std::vector<int> holding;
  for (int i = 0; i < count; ++i)
    if (records[i].checkColorHSVDistance(h, s, v)) holding.push_back(i);
  return holding;
}

// Takes hue, saturation and value directly, so a test can place a colour exactly on the edge of a
// box, which bytes may not reach.
std::vector<int> recordsHolding(PLMImageIndexing& indexer, float h, float s, float v) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  std::vector<int> holding;
  for (int i = 0; i < count; ++i)
    if (records[i].checkColorHSVDistance(h, s, v)) holding.push_back(i);
  return holding;
}

void expectSameRecord(const PLMReferenceColor& a, const PLMReferenceColor& b, int index) {
  EXPECT_EQ(a.Name, b.Name) << index;
  // Both lists must name the same fields in the same order, and the 15 in the loop below is their
  // length. A field added to the record has to be added in all three places.
  const float af[] = {a.R, a.G, a.B, a.H, a.S, a.V, a.dH, a.dS, a.dV, a.MinH, a.MinS, a.MinV, a.MaxH, a.MaxS, a.MaxV};
  const float bf[] = {b.R, b.G, b.B, b.H, b.S, b.V, b.dH, b.dS, b.dV, b.MinH, b.MinS, b.MinV, b.MaxH, b.MaxS, b.MaxV};
  // Exact comparison is right here, because a copied float must be equal and not merely close.
  for (int f = 0; f < 15; ++f) EXPECT_EQ(af[f], bf[f]) << "record " << index << " field " << f;
  EXPECT_EQ(a.Count, b.Count) << index;
}

// The ASSERT leaves only this helper when the numbers of records differ; the calling test goes on,
// marked as failed.
void expectSameIndexer(PLMImageIndexing& a, PLMImageIndexing& b) {
  int countA = 0, countB = 0;
  const PLMReferenceColor* recordsA = a.getColorArray(countA);
  const PLMReferenceColor* recordsB = b.getColorArray(countB);
  ASSERT_EQ(countA, countB);
  EXPECT_NE(recordsA, recordsB) << "each indexer owns a table of its own";
  // Runs over the full capacity and not only the records in use, so a copy that leaves out the
  // spare records is noticed.
  for (int i = 0; i < PLMImageIndexing::kTableCapacity; ++i) expectSameRecord(recordsA[i], recordsB[i], i);
  EXPECT_EQ(a._NbPixels, b._NbPixels);
  EXPECT_EQ(a._NbProcessedPixels, b._NbProcessedPixels);
}

}  // namespace

TEST(ColourIndexerTable, NewIndexerHoldsThePredefinedRecords) {
  PLMImageIndexing indexer;
  // Starts at a value that cannot be right, which shows that the call sets it.
  int count = -1;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  ASSERT_EQ(count, 32);
  // The call hands out the table itself and no copy, so changes made through `_TabCol` show in the
  // returned records.
  ASSERT_EQ(records, indexer._TabCol);
  EXPECT_EQ(indexer._NbPixels, 0);
  EXPECT_EQ(indexer._NbProcessedPixels, 0);
  for (const ExpectedRow& row : kExpectedTable) {
    const PLMReferenceColor& record = records[row.index];
    EXPECT_EQ(record.Name, row.name) << row.index;
    EXPECT_EQ(record.H, row.h) << row.index;
    EXPECT_EQ(record.S, row.s) << row.index;
    EXPECT_EQ(record.V, row.v) << row.index;
    EXPECT_EQ(record.dH, row.dh) << row.index;
    EXPECT_EQ(record.dS, row.ds) << row.index;
    EXPECT_EQ(record.dV, row.dv) << row.index;
    // MinH, MinS and MinV hold the centre plus half the width. These sums may be rounded, so they
    // are compared with a small tolerance, while the values taken straight from the table must
    // match exactly.
    EXPECT_FLOAT_EQ(record.MinH, row.dh * 0.5f + row.h) << row.index;
    EXPECT_FLOAT_EQ(record.MinS, row.ds * 0.5f + row.s) << row.index;
    EXPECT_FLOAT_EQ(record.MinV, row.dv * 0.5f + row.v) << row.index;
    for (float maximum : {record.MaxH, record.MaxS, record.MaxV}) EXPECT_EQ(maximum, -1000.0f) << row.index;
    for (float component : {record.R, record.G, record.B}) EXPECT_EQ(component, 0.0f) << row.index;
    EXPECT_EQ(record.Count, 0) << row.index;
  }
  // For record 0 the sums are 0.5 + 1.0 / 2 = 1.0 for hue and saturation, and 0.1 + 0.2 / 2 = 0.2
  // for value.
  EXPECT_EQ(records[0].MinH, 1.0f);
  EXPECT_EQ(records[0].MinS, 1.0f);
  EXPECT_EQ(records[0].MinV, 0.2f);
  // The records behind the 32 predefined ones must equal a record built by default.
  const PLMReferenceColor unused;
  for (int i = 32; i < PLMImageIndexing::kTableCapacity; ++i) expectSameRecord(records[i], unused, i);
}

// Each list must hold exactly one record, so a second match fails as well as none. The table has
// no cyan: its hue of 0.5 falls into record 19, whose hues run from 0.4755 to 0.7085, and so does
// pure blue at 0.667.
TEST(ColourIndexerTable, PureColoursFallIntoOneRecordOfTheirOwnName) {
  PLMImageIndexing indexer;
  struct Case {
    const char* name;
    Rgb colour;
    int record;
  };
  const Case kCases[] = {
      {"red", {255, 0, 0}, 8},          {"orange", {255, 128, 0}, 12},  {"yellow", {255, 255, 0}, 14},
      {"green", {0, 255, 0}, 16},       {"cyan", {0, 255, 255}, 19},    {"blue", {0, 0, 255}, 19},
      {"purple", {128, 0, 255}, 25},    {"magenta", {255, 0, 255}, 31}, {"white", {255, 255, 255}, 1},
      {"mid grey", {128, 128, 128}, 2}, {"black", {0, 0, 0}, 0},
  };
  for (const Case& c : kCases) EXPECT_EQ(recordsHolding(indexer, c.colour), std::vector<int>{c.record}) << c.name;
}

// The colours sit on edges that two boxes share, and an edge belongs to both. In the first case
// record 17 ends at value 0.55 + 0.35 = 0.9 and record 23 starts at 0.95 - 0.05 = 0.9. In the
// last, 0.2 is the top of black and the bottom of grey.
TEST(ColourIndexerTable, SomeTriplesLieInRecordsOfTwoNames) {
  PLMImageIndexing indexer;
  struct Case {
    float h, s, v;
    std::vector<int> records;
  };
  const Case kCases[] = {
      {0.468f, 0.9f, 0.9f, {17, 23}},  // green and blue
      {0.713f, 0.9f, 0.6f, {20, 27}},  // blue and purple
      {0.0f, 0.0f, 0.2f, {0, 2}},      // black and grey
  };
  for (const Case& c : kCases)
    EXPECT_EQ(recordsHolding(indexer, c.h, c.s, c.v), c.records) << c.h << " " << c.s << " " << c.v;
}

TEST(ColourIndexerTable, CopiesOwnTheirTables) {
  PLMImageIndexing source;
  MemoryImage image = MemoryImage::rgb(3, 1, {{255, 255, 255}, {255, 0, 0}, {0, 0, 255}});
  ASSERT_EQ(source.runColorIndexing(image.get()), 0);
  // Changed by hand after the run, one record in use and one spare, so the copies must take over
  // the present state and not build the predefined table again.
  source._TabCol[5].MinH = 0.25f;
  source._TabCol[39].Name = "spare";

  PLMImageIndexing constructed(source);
  expectSameIndexer(constructed, source);

  PLMImageIndexing assigned;
  PLMImageIndexing& result = (assigned = source);
  EXPECT_EQ(&result, &assigned);
  expectSameIndexer(assigned, source);

  // A later run on the source shows in neither copy.
  ASSERT_EQ(source.runColorIndexing(image.get()), 0);
  EXPECT_EQ(constructed._TabCol[0].Count, 1);
  EXPECT_EQ(assigned._TabCol[0].Count, 1);
  int total = 0;
  for (int i = 0; i < source._NbCol; ++i) total += source._TabCol[i].Count;
  // Counts add up over runs: two runs with two foreground pixels each, red and blue, make 4. The
  // copies above still show the state after the first run.
  EXPECT_EQ(total, 4);

  // Assigning an indexer to itself must keep its table. The untouched `constructed` serves as the
  // reference.
  PLMImageIndexing& alias = assigned;
  assigned = alias;
  expectSameIndexer(assigned, constructed);
}

TEST(ColourIndexerTable, OverlapReportOfThePredefinedTable) {
  PLMImageIndexing indexer;
  testing::internal::CaptureStdout();
  // With 0 the overlaps are counted but nothing is printed; the return value is the same with and
  // without the report.
  EXPECT_EQ(indexer.computeColorIntersection(0), 196);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");

  testing::internal::CaptureStdout();
  EXPECT_EQ(indexer.computeColorIntersection(1), 196);
  const std::string report = testing::internal::GetCapturedStdout();
  const std::vector<std::string> lines = linesOf(report);
  // One line for each of the 32 records, then two empty lines from the newlines that close the
  // report.
  ASSERT_EQ(lines.size(), 34u);
  // A record does not list itself. Record 3 meets black at value 0.2 and the greys 2, 4 and 5;
  // record 6 starts at saturation 0.25, above the 0.24 where record 3 ends. Names are set to the
  // right in ten columns.
  EXPECT_EQ(lines[3], "Color intersection       grey :  'black'  'grey'  'grey'  'grey' ");
  EXPECT_EQ(lines[17], "Color intersection      green :  'green'  'blue'  'blue' ");
  for (int i = 0; i < 32; ++i) EXPECT_EQ(lines[i].rfind("Color intersection ", 0), 0u) << i;
  EXPECT_EQ(report.substr(report.size() - 3), "\n\n\n");
}

TEST(ColourIndexerTable, OverlapReportWithoutOverlaps) {
  PLMImageIndexing indexer;
  // The report covers only the first `_NbCol` records, so with one record there is no other to
  // meet.
  indexer._NbCol = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(indexer.computeColorIntersection(1), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "Color intersection      black : NONE\n\n\n");
  indexer._NbCol = 0;
  testing::internal::CaptureStdout();
  EXPECT_EQ(indexer.computeColorIntersection(7), 0);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "\n\n");
  // Puts the count back to match the 32 records still in the table before the indexer is
  // destroyed.
  indexer._NbCol = 32;
}
