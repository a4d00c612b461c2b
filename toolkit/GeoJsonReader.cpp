// GeoJSON sections: a Polygon, a MultiPolygon, a GeometryCollection of them,
// a Feature holding one of these, or a FeatureCollection of such features. The walker keeps the path of the
// value it looks at; a fault in otherwise valid JSON is placed in the text by
// finding that path again with the parser (JsonDocument.h), since the parsed
// values do not keep their places.
#include <cmath>
#include <string>
#include <vector>

#include "JsonDocument.h"
#include "PolygonReader.h"

namespace plm_toolkit {

namespace {

// Walks the parsed document, keeping the path of the value it looks at so
// that a fault can be placed in the text.
class GeoJsonWalker {
 public:
  explicit GeoJsonWalker(const std::string& text) : _text(text) {}

  // Faces are added while the tree is walked, so a fault in the third polygon leaves two good ones
  // and part of a third behind. They are cleared here, and a failed result carries no faces, only
  // the failure.
  SectionReadResult read(const Json& root) {
    SectionReadResult result;
    if (readSectionObject(root, result.faces)) {
      result.ok = true;
    } else {
      result.faces.clear();
      result.failure = _failure;
    }
    return result;
  }

 private:
  // Descends into a member or element for the lifetime of the scope.
  class Step {
   public:
    // Each Step pushes one entry and its destructor pops it, so the path follows the C++ scopes
    // even on an early return. Copying is deleted because a copy would pop the same entry twice.
    Step(JsonPath& path, const std::string& key) : _path(path) {
      JsonPathStep step;
      step.key = key;
      step.isKey = true;
      _path.push_back(step);
    }
    Step(JsonPath& path, size_t index) : _path(path) {
      JsonPathStep step;
      step.index = index;
      _path.push_back(step);
    }
    ~Step() { _path.pop_back(); }
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;

   private:
    JsonPath& _path;
  };

  // Must be called while the Steps leading to the faulty value are still in scope, since their
  // path picks the place reported. With the path features, 0, geometry, the message points at the
  // first byte of that geometry. The text is parsed again for this, which is affordable because
  // each caller returns false at once, so it happens at most once per read.
  bool fail(const std::string& message) {
    _failure = failureAt(_text, JsonValueOffset(_text, _path), message);
    return false;
  }

  // The "type" member of an object, or a failure naming what is missing.
  bool typeOf(const Json& object, const char* what, std::string& type) {
    // Checked before the lookup, so a missing "type" is told apart from a value that is no object
    // at all. Both faults are placed at the object itself; only a "type" of the wrong kind is
    // placed at the member.
    if (!object.is_object()) return fail(std::string("expected ") + what);
    const auto member = object.find("type");
    if (member == object.end()) return fail(std::string("expected ") + what + " with a \"type\"");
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
    if (isGeometry(type)) return readGeometry(root, type, faces);
    // The step typeOf took into "type" ended with that call, so it is taken again to place the
    // fault at the type's value, not at the object's opening brace.
    Step step(_path, "type");
    return fail("unsupported GeoJSON type '" + type + "': a section is a Polygon, MultiPolygon, " +
                "GeometryCollection, Feature or FeatureCollection");
  }

  static bool isGeometry(const std::string& type) {
    return type == "Polygon" || type == "MultiPolygon" || type == "GeometryCollection";
  }

  // Faces of all the features gather in one list, in file order. The first feature that fails ends
  // the whole read; none is skipped.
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
    // Reached with no faces only when the array is empty, because a feature that reads
    // successfully adds at least one face.
    if (faces.empty()) return fail("no polygon in the section");
    return true;
  }

  bool readFeature(const Json& feature, std::vector<SectionFace>& faces) {
    const auto geometry = feature.find("geometry");
    if (geometry == feature.end()) return fail("a Feature needs a \"geometry\"");
    Step step(_path, "geometry");
    // GeoJSON allows a null geometry, but here it is refused with a message of its own; typeOf
    // would otherwise report it as "expected a geometry object".
    if (geometry->is_null()) return fail("the feature has no geometry");
    std::string type;
    if (!typeOf(*geometry, "a geometry object", type)) return false;
    if (!isGeometry(type)) return unsupportedGeometry(type);
    return readGeometry(*geometry, type, faces);
  }

  bool unsupportedGeometry(const std::string& type) {
    Step typeStep(_path, "type");
    return fail("unsupported geometry type '" + type + "': expected Polygon, MultiPolygon or GeometryCollection");
  }

  // Map data often wraps each feature's polygons in a collection; each of its
  // polygons is a face, as in a MultiPolygon.
  bool readGeometryCollection(const Json& collection, std::vector<SectionFace>& faces) {
    // Calls readGeometry for each member, which calls back here for a nested collection. Each such
    // level uses two levels of JSON, an object and its array, so kMaxJsonDepth (256) holds this
    // recursion to about 128 rounds.
    const auto geometries = collection.find("geometries");
    if (geometries == collection.end()) return fail("a GeometryCollection needs \"geometries\"");
    Step step(_path, "geometries");
    if (!geometries->is_array()) return fail("expected an array of geometries");
    if (geometries->empty()) return fail("no polygon in the section");
    for (size_t i = 0; i < geometries->size(); ++i) {
      Step element(_path, i);
      std::string type;
      if (!typeOf((*geometries)[i], "a geometry object", type)) return false;
      if (!isGeometry(type)) return unsupportedGeometry(type);
      if (!readGeometry((*geometries)[i], type, faces)) return false;
    }
    return true;
  }

  // The caller has already passed `type` through isGeometry, so whatever is neither a
  // GeometryCollection nor a Polygon is read as a MultiPolygon.
  bool readGeometry(const Json& geometry, const std::string& type, std::vector<SectionFace>& faces) {
    if (type == "GeometryCollection") return readGeometryCollection(geometry, faces);
    const auto coordinates = geometry.find("coordinates");
    if (coordinates == geometry.end()) return fail("a " + type + " needs \"coordinates\"");
    Step step(_path, "coordinates");
    if (type == "Polygon") {
      // The face is added first and filled in place. The reference from back() stays valid because
      // readPolygon grows only the face's own rings, never `faces`.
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

  // Rings keep the order of the file, and nothing here checks how they lie to one another.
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

  // One position is enough to pass here; no minimum of three corners is applied at this point.
  bool readRing(const Json& positions, SectionRing& ring) {
    if (!positions.is_array()) return fail("expected an array of positions");
    if (positions.empty()) return fail("a ring needs at least one position");
    for (size_t i = 0; i < positions.size(); ++i) {
      Step element(_path, i);
      SectionPoint point;
      if (!readPosition(positions[i], point)) return false;
      ring.push_back(point);
    }
    // GeoJSON repeats a ring's first position at its end, so this runs once the whole ring has
    // been read, when its last point is known.
    dropClosingPoint(ring);
    return true;
  }

  bool readPosition(const Json& position, SectionPoint& point) {
    if (!position.is_array()) return fail("expected a position [x, y]");
    // Further numbers are ignored: [3, 4, 120] gives x = 3 and y = 4, the altitude being dropped
    // unchecked.
    if (position.size() < 2) return fail("a position needs two numbers, x and y");
    double* coordinates[] = {&point.x, &point.y};
    for (size_t i = 0; i < 2; ++i) {
      Step element(_path, i);
      if (!position[i].is_number()) return fail("expected a number");
      *coordinates[i] = position[i].get<double>();
      // JSON has no way to write infinity, but the parser keeps a number too large for a double as
      // one. Refusing it here lets the message point at that very coordinate.
      if (!std::isfinite(*coordinates[i])) return fail("coordinate is not a finite number");
    }
    return true;
  }

  // Held by reference, so the text must outlive the walker, and it must be the text the document
  // was parsed from or the offsets would be wrong.
  const std::string& _text;
  JsonPath _path;
  ReadFailure _failure;
};

}  // namespace

// Invalid JSON is reported at the offset the parser gives. The walker runs only on text that has
// parsed, which JsonValueOffset relies on when it goes through the text again. `document` owns the
// values walked and lives until the result is returned.
SectionReadResult readGeoJsonSection(const std::string& text) {
  JsonDocument document;
  JsonParseFailure failure;
  if (!document.parse(text, failure)) {
    SectionReadResult result;
    result.failure = failureAt(text, failure.offset, failure.message);
    return result;
  }
  return GeoJsonWalker(text).read(document.root());
}

}  // namespace plm_toolkit
