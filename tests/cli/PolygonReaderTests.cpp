// The WKT and GeoJSON section readers: what they accept, and where they
// place the faults of what they refuse.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "PolygonReader.h"
#include "TestSupport.h"
#include "VyxPolyPolygon2D.h"

using namespace plm_toolkit;

namespace {

// Faces as ring sizes, plus the first point of the first ring.
struct Shape {
  // One entry a face, holding one point count a ring: {{3}, {3, 3}} is a first face with a single
  // ring of three points and a second face with an outer ring and a hole of three each. Comparing
  // the nested lists thus checks the number of faces, the rings of each and their order at once.
  std::vector<std::vector<size_t>> ringSizes;
  // Stays 0, like firstY, when there is no first point to take. Most cases below start at 0 0, so
  // the ones that start elsewhere are those that show the values were read and not left at their
  // default.
  double firstX;
  double firstY;
};

// `middle` in `count` arrays.
std::string nested(size_t count, const std::string& middle) {
  // The middle text sits inside `count` open arrays, so a caller adds the levels of whatever
  // surrounds it: nested(255, "1") as a member of one object reaches level 256.
  return std::string(count, '[') + middle + std::string(count, ']');
}

// 0 in `count` objects: {"a":{"a":...0}}.
std::string nestedObjects(size_t count) {
  std::string text;
  // Each level opens with exactly five characters, {"a":, which the expected column in
  // PlacesFaults relies on when it multiplies by 5. Changing the key's length moves that column.
  for (size_t i = 0; i < count; ++i) text += "{\"a\":";
  return text + "0" + std::string(count, '}');
}

// Reduces a read to what the cases state, so that an expectation stays one short line. It also
// takes a read without faces, which gives an empty list and 0, 0.
Shape shapeOf(const SectionReadResult& read) {
  Shape shape{{}, 0, 0};
  for (const SectionFace& face : read.faces) {
    std::vector<size_t> sizes;
    for (const SectionRing& ring : face.rings) sizes.push_back(ring.size());
    shape.ringSizes.push_back(sizes);
  }
  // The order of the three checks matters: each one makes the index in the next legal, and the
  // last one covers a ring that holds no points.
  if (!read.faces.empty() && !read.faces[0].rings.empty() && !read.faces[0].rings[0].empty()) {
    shape.firstX = read.faces[0].rings[0][0].x;
    shape.firstY = read.faces[0].rings[0][0].y;
  }
  return shape;
}

TEST(PolygonReader, AcceptsSections) {
  struct Case {
    const char* name;
    std::string text;
    Shape shape;
  };
  // The sizes are those after reading, not the points written. A ring of five points whose last
  // repeats the first counts 4, while an unclosed ring of three counts 3. In the nesting case the
  // feature's own object is level 1, so 255 arrays end exactly on level 256, the deepest that is
  // accepted; one bracket more would belong among the faults below.
  const std::vector<Case> kCases = {
      {"WKT polygon, closing point dropped", "POLYGON ((0 0, 10 0, 10 6, 0 6, 0 0))", {{{4}}, 0, 0}},
      {"WKT polygon with a hole", "POLYGON((0 0,10 0,10 6,0 6,0 0),(3 2,7 2,7 4,3 4,3 2))", {{{4, 4}}, 0, 0}},
      {"WKT keyword in any case, spread over lines", "\n  polygon\n(\n( -1.5e1 +2 ,\t.5 -3.,7 8) )\n", {{{3}}, -15, 2}},
      {"WKT unclosed ring is kept whole", "POLYGON ((0 0, 1 0, 1 1))", {{{3}}, 0, 0}},
      {"WKT one point", "POLYGON ((4 5))", {{{1}}, 4, 5}},
      {"WKT multipolygon",
       "MultiPolygon (((0 0, 1 0, 1 1, 0 0)), ((5 5, 6 5, 6 6, 5 5), (5.2 5.1, 5.8 5.1, 5.8 5.5)))",
       {{{3}, {3, 3}}, 0, 0}},
      {"WKT after a byte order mark", "\xEF\xBB\xBFPOLYGON ((1 2, 3 4, 5 7))", {{{3}}, 1, 2}},
      {"GeoJSON Polygon", R"({"type": "Polygon", "coordinates": [[[0,0],[10,0],[10,6],[0,6],[0,0]]]})", {{{4}}, 0, 0}},
      {"GeoJSON extra coordinates ignored",
       R"({"type":"Polygon","coordinates":[[[1,2,30],[3,4,30],[5,7,30]]]})",
       {{{3}}, 1, 2}},
      {"GeoJSON MultiPolygon",
       R"({"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,0]]],[[[5,5],[6,5],[6,6]],[[5.5,5.2],[5.8,5.2],[5.8,5.5]]]]})",
       {{{3}, {3, 3}}, 0, 0}},
      {"GeoJSON Feature",
       R"({"type":"Feature","properties":{"a":1},"geometry":{"type":"Polygon","coordinates":[[[2,3],[4,3],[4,5]]]}})",
       {{{3}}, 2, 3}},
      {"GeoJSON FeatureCollection, features in order",
       R"({"type":"FeatureCollection","features":[
            {"type":"Feature","geometry":{"type":"Polygon","coordinates":[[[9,9],[10,9],[10,10]]]},"properties":null},
            {"type":"Feature","geometry":{"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,1]]]]}}]})",
       {{{3}, {4}}, 9, 9}},
      // As a public map of maritime borders holds its countries.
      {"GeoJSON GeometryCollections in features, one nested",
       R"({"type":"FeatureCollection","features":[
            {"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[
              {"type":"Polygon","coordinates":[[[9,9],[10,9],[10,10]]]}]}},
            {"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[
              {"type":"MultiPolygon","coordinates":[[[[0,0],[1,0],[1,1],[0,1]]],[[[5,5],[6,5],[6,6]],[[5.5,5.2],[5.8,5.2],[5.8,5.5]]]]},
              {"type":"GeometryCollection","geometries":[{"type":"Polygon","coordinates":[[[7,7],[8,7],[8,8]]]}]}]}}]})",
       {{{3}, {4}, {3, 3}, {3}}, 9, 9}},
      // Properties are not coordinates: numbers beyond a double do not matter there.
      {"GeoJSON properties with numbers beyond a double",
       R"({"type":"Feature","properties":{"big":1e400,"small":-1e400,"list":[1E999]},)"
       R"("geometry":{"type":"Polygon","coordinates":[[[2,3],[4,3],[4,5]]]}})",
       {{{3}}, 2, 3}},
      {"GeoJSON properties nested as deep as allowed (256 levels with the feature)",
       R"({"type":"Feature","properties":)" + nested(255, "1") +
           R"(,"geometry":{"type":"Polygon","coordinates":[[[2,3],[4,3],[4,5]]]}})",
       {{{3}}, 2, 3}},
  };
  for (const Case& c : kCases) {
    const SectionReadResult read = readSection(c.text);
    // A refused text ends the whole test here, since the shape of a failed read would only add
    // misleading differences. The place and message of the refusal are printed with the case's
    // name.
    ASSERT_TRUE(read.ok) << c.name << ": " << read.failure.line << ":" << read.failure.column << ": "
                         << read.failure.message;
    const Shape shape = shapeOf(read);
    EXPECT_EQ(shape.ringSizes, c.shape.ringSizes) << c.name;
    // Compared exactly, without a tolerance: the first points are small whole numbers, which a
    // double holds exactly. The text "-1.5e1 +2", for example, must give precisely -15 and 2.
    EXPECT_EQ(shape.firstX, c.shape.firstX) << c.name;
    EXPECT_EQ(shape.firstY, c.shape.firstY) << c.name;
  }
}

TEST(PolygonReader, PlacesFaults) {
  struct Case {
    const char* name;
    std::string text;
    // Lines and columns both count from 1, and the column starts again after each newline. A fault
    // at the end of the text lies one past the last character: "POLYGON ((0 0, 1 1)" has 19
    // characters and is refused at column 20.
    int line;
    int column;
    std::string message;
  };
  // These 32 characters hold one open object, level 1. The n-th bracket after them therefore opens
  // level n + 1, and the 256th, at column 32 + 256 = 288, is the first one too deep.
  const std::string polygonStart = R"({"type":"Polygon","coordinates":)";
  const std::string featureStart = "{\"type\":\"Feature\",\n\"properties\":{\"a\":";
  // A wrong value is placed at its own first character, so "1x" is reported at the 1 and not at
  // the x. A missing member has no place of its own and is reported at the object that lacks it,
  // as with a Polygon without "coordinates" at 1:1. Columns count the text as written: the escaped
  // key in the last case reads as "coordinates" but still takes up all its source characters,
  // which puts the fault at 40.
  const std::vector<Case> kCases = {
      {"empty file", "  \n ", 2, 2, "no section: the file is empty"},
      // The 256th bracket opens the 257th level; the file is never read further.
      {"JSON nested 131000 deep in coordinates", polygonStart + nested(131000, "0") + "}", 1,
       int(polygonStart.size()) + 256, "JSON nested deeper than 256 levels"},
      {"JSON nested 131000 deep in properties", featureStart + nestedObjects(131000) + "}}", 2,
       int(featureStart.size() - featureStart.find('\n') - 1) + 254 * 5 + 1, "JSON nested deeper than 256 levels"},
      {"number beyond every floating type", R"({"type":"Feature","properties":{"a":1e99999}})", 1, 37,
       "number too large: 1e99999"},
      {"neither format", "[1, 2]", 1, 1, "not a section: expected WKT (POLYGON, MULTIPOLYGON) or a GeoJSON object"},
      {"WKT unknown keyword", "POINT (1 2)", 1, 1, "expected POLYGON or MULTIPOLYGON"},
      {"WKT word instead of a number", "POLYGON ((0 0, 10 0,\n  10 6,\n  0 6, x 6))", 3, 8, "expected a number"},
      {"WKT nan is no number", "POLYGON ((0 0, nan 1, 2 2))", 1, 16, "expected a number"},
      {"WKT number glued to a word", "POLYGON ((0 0, 1x 1, 2 2))", 1, 16, "expected a number"},
      {"WKT missing y", "POLYGON ((0 0, 1))", 1, 17, "expected a number"},
      {"WKT third coordinate", "POLYGON ((0 0 0, 1 1 1))", 1, 15, "expected ',' or ')'"},
      {"WKT Z tag", "POLYGON Z ((0 0 0))", 1, 9, "only two-dimensional coordinates (x y) are read"},
      {"WKT empty", "POLYGON EMPTY", 1, 9, "an empty POLYGON has no section"},
      {"WKT missing ring parenthesis", "POLYGON (0 0, 1 1)", 1, 10, "expected '('"},
      {"WKT unclosed list at the end", "POLYGON ((0 0, 1 1)", 1, 20, "expected ',' or ')'"},
      {"WKT exponent without digits", "POLYGON ((0 1e, 1 1))", 1, 15, "expected the exponent's digits"},
      {"WKT overflowing coordinate", "POLYGON ((0 0, 1e999 1, 2 2))", 1, 16, "coordinate 1e999 is not a finite number"},
      {"WKT trailing text", "POLYGON ((0 0, 1 1)) extra", 1, 22, "unexpected text after the section"},
      {"WKT multipolygon needs polygon parentheses", "MULTIPOLYGON ((0 0, 1 1))", 1, 16, "expected '('"},
      {"JSON syntax", "{\"type\": \"Polygon\",\n \"coordinates\": [[[0, 0], [1, x]]]}", 2, 31,
       "invalid JSON: syntax error while parsing value - invalid literal; last read: '1, x'"},
      {"JSON cut short", "{\"type\": \"Polygon\", \"coordinates\": [[[0, 0]", 1, 44,
       "invalid JSON: syntax error while parsing array - unexpected end of input; expected ']'"},
      {"GeoJSON overflowing coordinate", "{\"type\":\"Polygon\",\n\"coordinates\":[[[0,0],[1,-1e400]]]}", 2, 26,
       "coordinate is not a finite number"},
      {"GeoJSON string coordinate", R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,"a"]]]})", 1, 50,
       "expected a number"},
      {"GeoJSON short position", R"({"type":"Polygon","coordinates":[[[0,0],[1]]]})", 1, 41,
       "a position needs two numbers, x and y"},
      {"GeoJSON ring not an array", R"({"type":"Polygon","coordinates":[5]})", 1, 34, "expected an array of positions"},
      {"GeoJSON polygon without rings", R"({"type":"Polygon","coordinates":[]})", 1, 33,
       "a polygon needs at least one ring"},
      {"GeoJSON empty ring", R"({"type":"Polygon","coordinates":[[]]})", 1, 34, "a ring needs at least one position"},
      {"GeoJSON without coordinates", R"({"type":"Polygon"})", 1, 1, "a Polygon needs \"coordinates\""},
      {"GeoJSON without type", R"({"coordinates":[]})", 1, 1, "expected a GeoJSON object with a \"type\""},
      {"GeoJSON type not a string", R"({"type":7})", 1, 9, "\"type\" must be a string"},
      {"GeoJSON unsupported type", R"({"coordinates":[1,2], "type":"Point"})", 1, 30,
       "unsupported GeoJSON type 'Point': a section is a Polygon, MultiPolygon, GeometryCollection, Feature or "
       "FeatureCollection"},
      {"GeoJSON empty MultiPolygon", R"({"type":"MultiPolygon","coordinates":[]})", 1, 38, "no polygon in the section"},
      {"GeoJSON feature without geometry", R"({"type":"Feature","geometry":null})", 1, 30,
       "the feature has no geometry"},
      {"GeoJSON feature with a line", R"({"type":"Feature","geometry":{"type":"LineString","coordinates":[]}})", 1, 38,
       "unsupported geometry type 'LineString': expected Polygon, MultiPolygon or GeometryCollection"},
      {"GeoJSON line in a geometry collection",
       R"({"type":"GeometryCollection","geometries":[{"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]]},)"
       R"({"type":"LineString","coordinates":[]}]})",
       1, 107, "unsupported geometry type 'LineString': expected Polygon, MultiPolygon or GeometryCollection"},
      {"GeoJSON empty geometry collection",
       R"({"type":"Feature","geometry":{"type":"GeometryCollection","geometries":[]}})", 1, 72,
       "no polygon in the section"},
      {"GeoJSON geometry collection without geometries", R"({"type":"GeometryCollection"})", 1, 1,
       "a GeometryCollection needs \"geometries\""},
      {"GeoJSON collection of geometries", R"({"type":"FeatureCollection","features":[{"type":"Polygon"}]})", 1, 41,
       "expected a Feature, not a Polygon"},
      {"GeoJSON empty collection", R"({"type":"FeatureCollection","features":[]})", 1, 40, "no polygon in the section"},
      {"GeoJSON fault in the second feature",
       "{\"type\":\"FeatureCollection\",\"features\":[\n"
       " {\"type\":\"Feature\",\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[1,1]]]}},\n"
       " {\"type\":\"Feature\",\"geometry\":{\"type\":\"Polygon\",\"coordinates\":[[[0,0],[1,0],[true,1]]]}}]}",
       3, 78, "expected a number"},
      {"GeoJSON duplicate key: the last counts",
       R"({"type":"Polygon","coordinates":[[[0,0],[1,0],[1,1]]],"coordinates":[[[0,0],{}]]})", 1, 77,
       "expected a position [x, y]"},
      {"GeoJSON escaped key", R"({"type":"Polygon","co\u006frdinates":[["x"]]})", 1, 40, "expected a position [x, y]"},
  };
  // Each case is independent of the others, and the EXPECT checks let one wrong case show its
  // message, line and column together instead of stopping at the first.
  for (const Case& c : kCases) {
    // valgrind works long doubles at a double's precision, and 1e99999 then
    // reads as an infinity instead of overflowing.
    if (c.name == std::string("number beyond every floating type") && plm_test::UnderValgrind()) continue;
    const SectionReadResult read = readSection(c.text);
    ASSERT_FALSE(read.ok) << c.name;
    // A refusal leaves no partial section behind. The case with a fault in the second feature has
    // a complete polygon in the first one, and even that must not be handed out.
    EXPECT_TRUE(read.faces.empty()) << c.name;
    // The whole text is compared, so rewording a message of the reader means changing it here too.
    // The JSON cases also contain wording of the JSON parser itself after "invalid JSON: ".
    EXPECT_EQ(read.failure.message, c.message) << c.name;
    EXPECT_EQ(read.failure.line, c.line) << c.name;
    EXPECT_EQ(read.failure.column, c.column) << c.name;
  }
}

TEST(PolygonReader, BuildsFacesAndLoopsInOrder) {
  // Only the first ring repeats its starting point; the other two are left open. The points are
  // chosen so that faces, rings and vertices taken in a wrong order give other numbers below.
  const SectionReadResult read =
      readSection("MULTIPOLYGON (((0 0, 4 0, 4 4, 0 0), (1 1, 2 1, 2 2)), ((9 9, 8 8, 9 8)))");
  ASSERT_TRUE(read.ok);
  VyxPolyPolygon2D polygon;
  buildPolygon(read.faces, polygon);
  // The counts are asserted, not just expected, because the lines after them index into the faces
  // and loops and must not do so past the end.
  ASSERT_EQ(polygon.GetFaceCount(), 2u);
  ASSERT_EQ(polygon.GetFace(0)->GetLoopCount(), 2u);
  ASSERT_EQ(polygon.GetFace(1)->GetLoopCount(), 1u);
  // Loop 0 is the outer ring and the holes follow it, in the order of the rings in the text.
  const VyxPolyLoop2D* hole = polygon.GetFace(0)->GetLoop(1);
  ASSERT_EQ(hole->GetVertexCount(), 3u);
  // The third vertex of the hole is its last point, 2 2. Together with the count of 3 this shows
  // that a ring written without a closing point loses nothing on its way into the polygon.
  EXPECT_EQ(hole->GetVertex(2)->GetPosition().x, 2);
  EXPECT_EQ(hole->GetVertex(2)->GetPosition().y, 2);
  // The second face starts at 9 9, while its next point is 8 8, so a loop built backwards or from
  // another starting vertex would be noticed.
  EXPECT_EQ(polygon.GetFace(1)->GetLoop(0)->GetVertex(0)->GetPosition().x, 9);
}

}  // namespace
