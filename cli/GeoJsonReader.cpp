// GeoJSON sections: a Polygon, a MultiPolygon, a Feature holding one of them,
// or a FeatureCollection of such features. The document is parsed by
// nlohmann::json; the places of faults in otherwise valid JSON are found
// again in the text by a small scanner, since the parsed values do not keep
// them.
#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "PolygonReader.h"

namespace plm_cli {

namespace {

using Json = nlohmann::json;

// One step from a JSON value to a member or element of it.
struct PathStep {
  std::string key;  // for an object member
  size_t index = 0;  // for an array element
  bool isKey = false;
};
using JsonPath = std::vector<PathStep>;

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isNumberCharacter(char c) { return (c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.' || c == 'e' || c == 'E'; }

// Finds values in a JSON text by their path. It trusts the text to be valid
// JSON up to where it looks, which the parser has already checked.
class JsonLocator {
 public:
  explicit JsonLocator(const std::string& text) : _text(text) {}

  // The offset of the value at `path`, or of the deepest value on the way
  // that exists.
  size_t valueOffset(const JsonPath& path) {
    _at = 0;
    skipByteOrderMark();
    for (const PathStep& step : path) {
      skipSpace();
      const size_t here = _at;
      const bool found = step.isKey ? enterMember(step.key) : enterElement(step.index);
      if (!found) return here;
    }
    skipSpace();
    return _at;
  }

  // The offset of the first number too large for a double.
  size_t firstOverflowingNumber() {
    for (_at = 0; _at < _text.size();) {
      const char c = _text[_at];
      if (c == '"') {
        skipString();
      } else if (c == '-' || (c >= '0' && c <= '9')) {
        const size_t start = _at;
        while (_at < _text.size() && isNumberCharacter(_text[_at])) ++_at;
        if (!std::isfinite(std::strtod(_text.substr(start, _at - start).c_str(), nullptr))) return start;
      } else {
        ++_at;
      }
    }
    return _text.size();
  }

 private:
  void skipByteOrderMark() {
    if (_text.compare(0, 3, "\xEF\xBB\xBF") == 0) _at = 3;
  }
  void skipSpace() {
    while (_at < _text.size() && isJsonSpace(_text[_at])) ++_at;
  }
  void skipString() {
    ++_at;  // the opening quote
    while (_at < _text.size() && _text[_at] != '"') _at += _text[_at] == '\\' ? 2 : 1;
    ++_at;
  }
  void skipValue() {
    skipSpace();
    if (_at >= _text.size()) return;
    const char c = _text[_at];
    if (c == '"') return skipString();
    if (c == '{' || c == '[') {
      const char close = c == '{' ? '}' : ']';
      ++_at;
      skipSpace();
      if (_at < _text.size() && _text[_at] == close) {
        ++_at;
        return;
      }
      for (;;) {
        if (c == '{') {
          skipSpace();
          skipString();
          skipSpace();
          ++_at;  // ':'
        }
        skipValue();
        skipSpace();
        if (_at >= _text.size()) return;
        if (_text[_at++] == close) return;  // otherwise ','
      }
    }
    while (_at < _text.size() && !isJsonSpace(_text[_at]) && _text[_at] != ',' && _text[_at] != ']' &&
           _text[_at] != '}')
      ++_at;
  }

  std::string readKey() {
    const size_t start = _at;
    skipString();
    const std::string quoted = _text.substr(start, _at - start);
    if (quoted.find('\\') == std::string::npos) return quoted.substr(1, quoted.size() - 2);
    try {
      return Json::parse(quoted).get<std::string>();
    } catch (const Json::exception&) {
      return std::string();
    }
  }

  // Moves to the value of member `key`; the last of equal keys wins, as in
  // the parsed document.
  bool enterMember(const std::string& key) {
    if (_at >= _text.size() || _text[_at] != '{') return false;
    ++_at;
    size_t found = std::string::npos;
    for (;;) {
      skipSpace();
      if (_at >= _text.size() || _text[_at] == '}') break;
      const std::string name = readKey();
      skipSpace();
      ++_at;  // ':'
      skipSpace();
      if (name == key) found = _at;
      skipValue();
      skipSpace();
      if (_at < _text.size() && _text[_at] == ',') ++_at;
    }
    if (found == std::string::npos) return false;
    _at = found;
    return true;
  }

  bool enterElement(size_t index) {
    if (_at >= _text.size() || _text[_at] != '[') return false;
    ++_at;
    for (size_t i = 0;; ++i) {
      skipSpace();
      if (_at >= _text.size() || _text[_at] == ']') return false;
      if (i == index) return true;
      skipValue();
      skipSpace();
      if (_at < _text.size() && _text[_at] == ',') ++_at;
    }
  }

  const std::string& _text;
  size_t _at = 0;
};

// Walks the parsed document, keeping the path of the value it looks at so
// that a fault can be placed in the text.
class GeoJsonWalker {
 public:
  // Keeps a reference to the text, which must outlive the walker and be the very text the root was
  // parsed from, because paths are looked up in it again.
  explicit GeoJsonWalker(const std::string& text) : _text(text) {}

  SectionReadResult read(const Json& root) {
    SectionReadResult result;
    if (readSectionObject(root, result.faces)) {
      result.ok = true;
    } else {
      // Drops the faces read before the fault, the last one perhaps half filled, so a failed
      // result carries none.
      result.faces.clear();
      result.failure = _failure;
    }
    return result;
  }

 private:
  // Descends into a member or element for the lifetime of the scope.
  class Step {
   public:
    Step(JsonPath& path, const std::string& key) : _path(path) {
      PathStep step;
      step.key = key;
      step.isKey = true;
      _path.push_back(step);
    }
    Step(JsonPath& path, size_t index) : _path(path) {
      PathStep step;
      step.index = index;
      _path.push_back(step);
    }
    ~Step() { _path.pop_back(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    JsonPath& _path;
  };

  bool fail(const std::string& message) {
    _failure = failureAt(_text, JsonLocator(_text).valueOffset(_path), message);
    return false;
  }

  // The "type" member of an object, or a failure naming what is missing.
  bool typeOf(const Json& object, const char* what, std::string& type) {
    if (!object.is_object()) return fail(std::string("expected ") + what);
    const auto member = object.find("type");
    if (member == object.end()) return fail(std::string("expected ") + what + " with a \"type\"");
    // Entered after the lookup: a missing "type" is placed at the object, one that is no string at
    // the member itself.
    Step step(_path, "type");
    if (!member->is_string()) return fail("\"type\" must be a string");
    type = member->get<std::string>();
    return true;
  }

  bool readSectionObject(const Json& root, std::vector<SectionFace>& faces) {
    std::string type;
    if (!typeOf(root, "a GeoJSON object", type)) return false;
    if (type == "FeatureCollection") return readFeatureCollection(root, faces);
    if (type == "Feature") return readFeature(root, faces);
    if (type == "Polygon" || type == "MultiPolygon") return readGeometry(root, type, faces);
    Step step(_path, "type");
    return fail("unsupported GeoJSON type '" + type + "': a section is a Polygon, MultiPolygon, Feature or " +
                "FeatureCollection");
  }

  // Gathers the faces of the features into one list, in document order, and stops at the first
  // feature that fails.
  bool readFeatureCollection(const Json& collection, std::vector<SectionFace>& faces) {
    const auto features = collection.find("features");
    if (features == collection.end()) return fail("a FeatureCollection needs \"features\"");
    Step step(_path, "features");
    if (!features->is_array()) return fail("expected an array of features");
    for (size_t i = 0; i < features->size(); ++i) {
      Step element(_path, i);
      std::string type;
      if (!typeOf((*features)[i], "a Feature", type)) return false;
      if (type != "Feature") return fail("expected a Feature, not a " + type);
      if (!readFeature((*features)[i], faces)) return false;
    }
    // Happens only for an empty "features" array, as a feature that reads without failure adds at
    // least one face.
    if (faces.empty()) return fail("no polygon in the section");
    return true;
  }

  bool readFeature(const Json& feature, std::vector<SectionFace>& faces) {
    const auto geometry = feature.find("geometry");
    if (geometry == feature.end()) return fail("a Feature needs a \"geometry\"");
    Step step(_path, "geometry");
    if (geometry->is_null()) return fail("the feature has no geometry");
    std::string type;
    if (!typeOf(*geometry, "a geometry object", type)) return false;
    if (type != "Polygon" && type != "MultiPolygon") {
      Step typeStep(_path, "type");
      return fail("unsupported geometry type '" + type + "': expected Polygon or MultiPolygon");
    }
    return readGeometry(*geometry, type, faces);
  }

  bool readGeometry(const Json& geometry, const std::string& type, std::vector<SectionFace>& faces) {
    const auto coordinates = geometry.find("coordinates");
    if (coordinates == geometry.end()) return fail("a " + type + " needs \"coordinates\"");
    Step step(_path, "coordinates");
    if (type == "Polygon") {
      faces.emplace_back();
      return readPolygon(*coordinates, faces.back());
    }
    if (!coordinates->is_array()) return fail("expected an array of polygons");
    if (coordinates->empty()) return fail("no polygon in the section");
    for (size_t i = 0; i < coordinates->size(); ++i) {
      Step element(_path, i);
      faces.emplace_back();
      if (!readPolygon((*coordinates)[i], faces.back())) return false;
    }
    return true;
  }

  // Keeps the rings in document order, which carries meaning: GeoJSON puts the outer boundary
  // first and the holes after it.
  bool readPolygon(const Json& rings, SectionFace& face) {
    if (!rings.is_array()) return fail("expected an array of rings");
    if (rings.empty()) return fail("a polygon needs at least one ring");
    for (size_t i = 0; i < rings.size(); ++i) {
      Step element(_path, i);
      face.rings.emplace_back();
      if (!readRing(rings[i], face.rings.back())) return false;
    }
    return true;
  }

  bool readRing(const Json& positions, SectionRing& ring) {
    if (!positions.is_array()) return fail("expected an array of positions");
    if (positions.empty()) return fail("a ring needs at least one position");
    for (size_t i = 0; i < positions.size(); ++i) {
      Step element(_path, i);
      SectionPoint point;
      if (!readPosition(positions[i], point)) return false;
      ring.push_back(point);
    }
    // GeoJSON ends a ring by repeating its first position, so a square arrives as five. This waits
    // until the ring is complete, when its last position is known.
    dropClosingPoint(ring);
    return true;
  }

  bool readPosition(const Json& position, SectionPoint& point) {
    if (!position.is_array()) return fail("expected a position [x, y]");
    // Further numbers, such as a height, are accepted and ignored: [3, 4, 12] gives x 3 and y 4.
    if (position.size() < 2) return fail("a position needs two numbers, x and y");
    // Lets one loop fill both members, with the index also serving as the path step.
    double* coordinates[] = {&point.x, &point.y};
    for (size_t i = 0; i < 2; ++i) {
      Step element(_path, i);
      if (!position[i].is_number()) return fail("expected a number");
      *coordinates[i] = position[i].get<double>();
      if (!std::isfinite(*coordinates[i])) return fail("coordinate is not a finite number");
    }
    return true;
  }

  const std::string& _text;
  JsonPath _path;
  ReadFailure _failure;
};

// nlohmann's message without its prefix and its own position:
// "[json.exception.parse_error.101] parse error at line 1, column 5: syntax
// error while parsing value - ..." gives "syntax error while parsing value - ...".
std::string parseErrorText(const char* what) {
  const std::string message(what);
  const size_t column = message.find(", column ");
  const size_t separator = column == std::string::npos ? std::string::npos : message.find(": ", column);
  return separator == std::string::npos ? message : message.substr(separator + 2);
}

}  // namespace

SectionReadResult readGeoJsonSection(const std::string& text) {
  SectionReadResult result;
  Json root;
  try {
    root = Json::parse(text);
  } catch (const Json::parse_error& error) {
    // `byte` counts the characters read, the offending one included.
    const size_t offset = error.byte > 0 ? error.byte - 1 : 0;
    result.failure = failureAt(text, offset, "invalid JSON: " + parseErrorText(error.what()));
    return result;
  } catch (const Json::out_of_range&) {
    // The only range fault of parsing: a number beyond a double.
    result.failure = failureAt(text, JsonLocator(text).firstOverflowingNumber(), "coordinate is not a finite number");
    return result;
  }
  return GeoJsonWalker(text).read(root);
}

}  // namespace plm_cli
