// Fitting a colour vocabulary: the built-in basic table and fitted tables
// name every colour of bytes exactly once, and a fit from a few labelled
// swatches names colours it was not given as people would.
#include <array>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "BuiltinColourTables.h"
#include "ColourTableFile.h"
#include "ColourTableFitting.h"
#include "LabelledColoursFile.h"
#include "PLMReferenceColor.h"
#include "VyxConvertFloatRGBToFloatHSV.h"

namespace {

using plm_toolkit::ColourTable;

std::vector<PLMReferenceColor> recordsOf(const ColourTable& table) {
  std::vector<PLMReferenceColor> records(table.size());
  for (size_t i = 0; i < table.size(); ++i) {
    records[i].Name = table[i].name.c_str();
    records[i].H = table[i].h, records[i].S = table[i].s, records[i].V = table[i].v;
    records[i].dH = table[i].dh, records[i].dS = table[i].ds, records[i].dV = table[i].dv;
  }
  return records;
}

// Every colour of bytes, by the library's membership test: how many lie in
// no box and how many in more than one; the first such colour is named.
struct Coverage {
  long uncovered = 0;
  long shared = 0;
  std::string example;
};

Coverage coverageOf(const ColourTable& table, int step) {
  const std::vector<PLMReferenceColor> records = recordsOf(table);
  Coverage coverage;
  for (int r = 0; r < 256; r += step) {
    for (int g = 0; g < 256; g += step) {
      for (int b = 0; b < 256; b += step) {
        float h = 0, s = 0, v = 0;
        VyxConvertFloatRGBToFloatHSV(r / 255.0f, g / 255.0f, b / 255.0f, &h, &s, &v);
        int inside = 0;
        for (const PLMReferenceColor& record : records) inside += record.checkColorHSVDistance(h, s, v);
        if (inside == 1) continue;
        (inside == 0 ? coverage.uncovered : coverage.shared)++;
        if (coverage.example.empty())
          coverage.example = std::to_string(r) + "," + std::to_string(g) + "," + std::to_string(b) + " in " +
                             std::to_string(inside) + " boxes";
      }
    }
  }
  return coverage;
}

std::string nameOf(const ColourTable& table, unsigned char r, unsigned char g, unsigned char b) {
  float h = 0, s = 0, v = 0;
  VyxConvertFloatRGBToFloatHSV(r / 255.0f, g / 255.0f, b / 255.0f, &h, &s, &v);
  for (const PLMReferenceColor& record : recordsOf(table))
    if (record.checkColorHSVDistance(h, s, v)) return record.Name.ConvertToChar();
  return "";
}

// Whole-cube checks cost a few seconds under the sanitizers at step 1; the
// basic table is checked at every colour, fitted ones on a grid.
TEST(BasicColourTable, NamesEveryColourOfBytesExactlyOnce) {
  ColourTable basic;
  ASSERT_TRUE(plm_toolkit::builtinColourTable(plm_toolkit::kBasicTableName, basic));
  ASSERT_LE(basic.size(), static_cast<size_t>(PLMImageIndexing::kTableCapacity));
  const Coverage coverage = coverageOf(basic, 1);
  EXPECT_EQ(coverage.uncovered, 0) << coverage.example;
  EXPECT_EQ(coverage.shared, 0) << coverage.example;
  // No two boxes of the table overlap by the library's own overlap test.
  const std::vector<PLMReferenceColor> records = recordsOf(basic);
  for (size_t i = 0; i < records.size(); ++i)
    for (size_t j = i + 1; j < records.size(); ++j) {
      PLMReferenceColor other = records[j];
      EXPECT_FALSE(records[i].isHSVIntersected(other)) << i << " and " << j;
    }

  struct Case {
    std::array<unsigned char, 3> rgb;
    const char* name;
  };
  // The last two: a muted barn-door red, and the blue grey of a hazy sky.
  const Case kCases[] = {
      {{0, 0, 0}, "black"},       {{255, 255, 255}, "white"}, {{128, 128, 128}, "grey"}, {{230, 0, 0}, "red"},
      {{250, 120, 0}, "orange"},  {{250, 240, 20}, "yellow"}, {{20, 170, 30}, "green"},  {{10, 60, 220}, "blue"},
      {{120, 30, 160}, "purple"}, {{255, 130, 190}, "pink"},  {{110, 60, 10}, "brown"},  {{250, 0, 40}, "red"},
      {{160, 58, 32}, "red"},     {{100, 132, 148}, "grey"},
  };
  for (const Case& c : kCases) EXPECT_EQ(nameOf(basic, c.rgb[0], c.rgb[1], c.rgb[2]), c.name);

  // The names in the order of the terms, and nothing else.
  std::vector<std::string> names;
  for (const auto& box : basic)
    if (names.empty() || names.back() != box.name) names.push_back(box.name);
  EXPECT_EQ(names, (std::vector<std::string>{"black", "white", "grey", "red", "orange", "yellow", "green", "blue",
                                             "purple", "pink", "brown"}));
}

// A shop's own names from a few swatches: the fitted table names colours it
// was not given by the nearest swatches, around hue 0 too, and cuts the cube
// without overlap.
TEST(ColourTableFitting, ASmallLabelledFileNamesHeldOutColours) {
  const std::string csv =
      "\xEF\xBB\xBFr,g,b,name,weight\r\n"
      "# a shop's swatches\n"
      "128,0,32,burgundy,2\n"
      "110,10,20,burgundy\n"
      "140,0,10,burgundy\n"
      "245,240,220,beige\n"
      "225,210,180,beige\n"
      "20,30,90,navy\n"
      "10,20,70,navy\n"
      "60,140,60,green\n"
      "30,110,40,green\n";
  std::vector<plm_toolkit::LabelledColour> colours;
  std::string error;
  ASSERT_TRUE(plm_toolkit::parseLabelledColours(csv, "swatches", colours, error)) << error;
  ASSERT_EQ(colours.size(), 9u);
  EXPECT_EQ(colours[0].weight, 2.0);
  plm_toolkit::FittedTable fitted;
  ASSERT_TRUE(plm_toolkit::fitColourTable(colours, PLMImageIndexing::kTableCapacity, fitted, error)) << error;
  for (const plm_toolkit::NameAgreement& name : fitted.names) EXPECT_EQ(name.agreed, name.weight) << name.name;

  struct Case {
    std::array<unsigned char, 3> rgb;
    const char* name;
  };
  const Case kHeldOut[] = {
      {{100, 0, 30}, "burgundy"}, {{150, 10, 5}, "burgundy"}, {{235, 225, 200}, "beige"},
      {{15, 25, 100}, "navy"},    {{45, 125, 50}, "green"},
  };
  for (const Case& c : kHeldOut) EXPECT_EQ(nameOf(fitted.table, c.rgb[0], c.rgb[1], c.rgb[2]), c.name);
  const Coverage coverage = coverageOf(fitted.table, 3);
  EXPECT_EQ(coverage.uncovered, 0) << coverage.example;
  EXPECT_EQ(coverage.shared, 0) << coverage.example;

  // What the command writes, it reads back as the same table.
  ColourTable read;
  ASSERT_TRUE(plm_toolkit::parseColourTable(plm_toolkit::formatColourTable(fitted.table), "fitted", read, error))
      << error;
  EXPECT_EQ(read.size(), fitted.table.size());
}

TEST(ColourTableFitting, TheRecordLimitHoldsAndBadInputIsNamed) {
  std::vector<plm_toolkit::LabelledColour> colours;
  for (int i = 0; i < 64; ++i)
    colours.push_back({{static_cast<unsigned char>(i * 4), static_cast<unsigned char>(255 - i * 4), 0},
                       "shade" + std::to_string(i % 8),
                       1.0});
  plm_toolkit::FittedTable fitted;
  std::string error;
  ASSERT_TRUE(plm_toolkit::fitColourTable(colours, 10, fitted, error)) << error;
  EXPECT_LE(fitted.table.size(), 10u);
  // Swatches either side of hue 0 and a gap elsewhere open the hue circle;
  // one record is still one.
  const std::vector<plm_toolkit::LabelledColour> reds = {{{250, 0, 20}, "red", 1.0}, {{250, 20, 0}, "red", 1.0}};
  ASSERT_TRUE(plm_toolkit::fitColourTable(reds, 1, fitted, error)) << error;
  EXPECT_EQ(fitted.table.size(), 1u);
  EXPECT_FALSE(plm_toolkit::fitColourTable(colours, 41, fitted, error));
  EXPECT_FALSE(plm_toolkit::fitColourTable({}, 40, fitted, error));

  struct Case {
    const char* text;
    const char* message;
  };
  const Case kCases[] = {
      {"1,2,3\n", "swatches, line 1: expected r,g,b,name or r,g,b,name,weight, found 3 fields"},
      {"1,2,256,red\n", "swatches, line 1: blue '256' is not a whole number from 0 to 255"},
      {"r,g,b,name\n1,2,3,\n", "swatches, line 2: the name is empty"},
      {"1,2,3,red,0\n", "swatches, line 1: weight '0' is not a positive number"},
      {"1,2,3,red,nan\n", "swatches, line 1: weight 'nan' is not a positive number"},
      {"# nothing\n", "swatches: holds no labelled colour"},
      {"1,2,3,r\x01d\n", "swatches, line 1: the name holds a control character"},
  };
  for (const Case& c : kCases) {
    std::vector<plm_toolkit::LabelledColour> read;
    EXPECT_FALSE(plm_toolkit::parseLabelledColours(c.text, "swatches", read, error));
    EXPECT_EQ(error, c.message);
  }
}

}  // namespace
