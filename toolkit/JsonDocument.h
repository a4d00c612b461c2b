// A JSON text as the GeoJSON reader needs it: parsed into nlohmann::json
// with a bound on nesting, numbers beyond a double kept (as infinities, for
// the reader to refuse where it reads them), and the place in the text of
// any value found again by its path.
//
// Neither the parse nor the search recurses: nlohmann's parser keeps its
// own stack, and nesting past kMaxJsonDepth is refused before the document
// grows deeper, so no input sets the depth of any recursion or destruction.
#ifndef PLM_TOOLKIT_JSON_DOCUMENT_H
#define PLM_TOOLKIT_JSON_DOCUMENT_H

#include <cstddef>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace plm_toolkit {

using Json = nlohmann::json;

// GeoJSON needs six levels at most; properties may nest, but no real file
// goes anywhere near this.
constexpr size_t kMaxJsonDepth = 256;

// One step from a JSON value to a member or element of it.
struct JsonPathStep {
  std::string key;   // for an object member
  size_t index = 0;  // for an array element
  bool isKey = false;
};
using JsonPath = std::vector<JsonPathStep>;

struct JsonParseFailure {
  size_t offset = 0;  // of the offending byte
  std::string message;
};

// A parsed document. It lets go of its values without allocating: nlohmann's
// own destruction gathers the children of a value into a new vector first,
// which can fail (and end the process, from a destructor) when the document
// is what used up the memory.
class JsonDocument {
 public:
  JsonDocument() = default;
  ~JsonDocument() { clear(); }
  JsonDocument(const JsonDocument&) = delete;
  JsonDocument& operator=(const JsonDocument&) = delete;

  // Parses `text`. False, with `failure` set, for invalid JSON ("invalid
  // JSON: ..."), nesting deeper than kMaxJsonDepth, or a number beyond even
  // the widest floating type ("number too large: ..."). A number beyond a
  // double but within that type is kept as an infinity. std::bad_alloc
  // passes through, the document then empty.
  [[nodiscard]] bool parse(const std::string& text, JsonParseFailure& failure);

  const Json& root() const { return _root; }

  // Empties the document, innermost values first.
  void clear() noexcept;

 private:
  Json _root;
};

// The offset in `text` (already parsed by ParseJsonDocument) where the
// value at `path` starts: its first byte. Of equal keys in an object the
// last counts, as in the parsed document. The end of the text when no value
// has that path.
size_t JsonValueOffset(const std::string& text, const JsonPath& path);

}  // namespace plm_toolkit

#endif
