#include "JsonDocument.h"

#include <cfloat>
#include <cmath>
#include <cstdint>
#include <iterator>
#include <map>

namespace plm_toolkit {

namespace {

constexpr int kNumberOverflowError = 406;
constexpr const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";
constexpr size_t kUtf8ByteOrderMarkSize = sizeof kUtf8ByteOrderMark - 1;

// The characters of the text as nlohmann's parser reads them, one by one,
// noting the last one read: SAX events carry no position, but when one
// fires, the parser has just read the token it reports (and, after a
// number, one character more).
class TrackedChars {
 public:
  using iterator_category = std::input_iterator_tag;
  using value_type = char;
  using difference_type = std::ptrdiff_t;
  using pointer = const char*;
  using reference = const char&;

  TrackedChars(const char* at, const char** lastRead) : _at(at), _lastRead(lastRead) {}

  reference operator*() const {
    *_lastRead = _at;
    return *_at;
  }
  TrackedChars& operator++() {
    ++_at;
    return *this;
  }
  TrackedChars operator++(int) {
    TrackedChars before = *this;
    ++_at;
    return before;
  }
  bool operator==(const TrackedChars& other) const { return _at == other._at; }
  bool operator!=(const TrackedChars& other) const { return _at != other._at; }

 private:
  const char* _at;
  const char** _lastRead;
};

// A text and the reading position of the parser going through it.
class TrackedText {
 public:
  explicit TrackedText(const std::string& text) : _text(text), _lastRead(text.data()) {}

  TrackedChars begin() { return TrackedChars(_text.data(), &_lastRead); }
  TrackedChars end() { return TrackedChars(_text.data() + _text.size(), &_lastRead); }
  // The offset of the last character the parser read.
  size_t lastReadOffset() const { return size_t(_lastRead - _text.data()); }

  // Where `token` starts when the parser reports it at `position`: just
  // before it, or one character earlier when the parser read one past it
  // (the end of a number shows only at the next character).
  size_t tokenStart(size_t position, const std::string& token) const {
    const size_t length = token.size();
    if (position >= length && _text.compare(position - length, length, token) == 0) return position - length;
    return position > length ? position - length - 1 : 0;
  }

 private:
  const std::string& _text;
  const char* _lastRead;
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

// Builds the document from parser events, as nlohmann's own builder does,
// and refuses to go deeper than kMaxJsonDepth. `Float` is the floating type
// the parser reads numbers in; the document holds doubles, numbers beyond
// a double as infinities.
template <typename Float>
class BoundedBuilder {
 public:
  BoundedBuilder(Json& root, TrackedText& text, JsonParseFailure& failure)
      : _root(root), _text(text), _failure(failure) {}

  bool overflowed() const { return _overflowed; }

  bool null() { return value(Json(nullptr)); }
  bool boolean(bool flag) { return value(Json(flag)); }
  bool number_integer(std::int64_t number) { return value(Json(number)); }
  bool number_unsigned(std::uint64_t number) { return value(Json(number)); }
  bool number_float(Float number, const std::string&) { return value(Json(toDouble(number))); }
  bool string(std::string& text) { return value(Json(std::move(text))); }
  bool binary(Json::binary_t& bytes) { return value(Json(std::move(bytes))); }

  bool start_object(std::size_t) { return open(Json::object()); }
  bool start_array(std::size_t) { return open(Json::array()); }
  bool key(std::string& name) {
    _member = &(*_open.back())[name];
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }

  bool parse_error(std::size_t position, const std::string& token, const nlohmann::detail::exception& error) {
    // `position` counts the characters read, the offending one included.
    _failure.offset = position > 0 ? position - 1 : 0;
    if (error.id == kNumberOverflowError) {
      _overflowed = true;
      _failure.offset = _text.tokenStart(position, token);
      _failure.message = "number too large: " + token;
    } else {
      _failure.message = "invalid JSON: " + parseErrorText(error.what());
    }
    return false;
  }

 private:
  static double toDouble(Float value) {
    if (value > Float(DBL_MAX)) return HUGE_VAL;
    if (value < -Float(DBL_MAX)) return -HUGE_VAL;
    return double(value);
  }

  // Where the next value goes: the root, the member just named, or the end
  // of the innermost open array.
  Json* place(Json&& value) {
    if (_open.empty()) {
      _root = std::move(value);
      return &_root;
    }
    if (_open.back()->is_array()) {
      _open.back()->push_back(std::move(value));
      return &_open.back()->back();
    }
    *_member = std::move(value);
    return _member;
  }

  bool value(Json&& scalar) {
    place(std::move(scalar));
    return true;
  }

  bool open(Json&& container) {
    if (_open.size() >= kMaxJsonDepth) {
      _failure.offset = _text.lastReadOffset();
      _failure.message = "JSON nested deeper than " + std::to_string(kMaxJsonDepth) + " levels";
      return false;
    }
    _open.push_back(place(std::move(container)));
    return true;
  }

  bool close() {
    _open.pop_back();
    return true;
  }

  Json& _root;
  TrackedText& _text;
  JsonParseFailure& _failure;
  std::vector<Json*> _open;
  Json* _member = nullptr;
  bool _overflowed = false;
};

// nlohmann's parser reading its floating numbers in `Float`.
template <typename Float>
using ParserJson = nlohmann::basic_json<std::map, std::vector, std::string, bool, std::int64_t, std::uint64_t, Float>;

template <typename Float>
bool parseWith(const std::string& text, Json& root, JsonParseFailure& failure, bool& overflowed) {
  TrackedText tracked(text);
  BoundedBuilder<Float> builder(root, tracked, failure);
  const bool parsed = ParserJson<Float>::sax_parse(tracked.begin(), tracked.end(), &builder);
  overflowed = builder.overflowed();
  return parsed;
}

bool isSeparator(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':'; }

// Finds where the value at a path starts, from parser events: each value
// starts at its first character after the end of the token before it, past
// white space and one ',' or ':'.
class ValueLocator {
 public:
  ValueLocator(const std::string& text, TrackedText& tracked, const JsonPath& path)
      : _text(text), _tracked(tracked), _path(path), _found(text.size()) {
    if (_text.compare(0, kUtf8ByteOrderMarkSize, kUtf8ByteOrderMark) == 0) _tokenEnd = kUtf8ByteOrderMarkSize;
  }

  size_t found() const { return _found; }

  bool null() { return scalar(); }
  bool boolean(bool) { return scalar(); }
  bool number_integer(std::int64_t) { return scalar(); }
  bool number_unsigned(std::uint64_t) { return scalar(); }
  bool number_float(long double, const std::string&) { return scalar(); }
  bool string(std::string&) { return scalar(); }
  bool binary(Json::binary_t&) { return scalar(); }

  bool start_object(std::size_t) { return open(true); }
  bool start_array(std::size_t) { return open(false); }
  bool key(std::string& name) {
    _frames.back().key = name;
    noteTokenEnd();
    return true;
  }
  bool end_object() { return close(); }
  bool end_array() { return close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) { return false; }

 private:
  struct Frame {
    bool isObject;
    std::string key;   // of the member being read
    size_t index = 0;  // of the element being read
  };

  bool atPath() const {
    if (_frames.size() != _path.size()) return false;
    for (size_t i = 0; i < _path.size(); ++i) {
      const Frame& frame = _frames[i];
      const JsonPathStep& step = _path[i];
      if (step.isKey ? !frame.isObject || frame.key != step.key : frame.isObject || frame.index != step.index)
        return false;
    }
    return true;
  }

  void noteTokenEnd() { _tokenEnd = _tracked.lastReadOffset() + 1; }

  // A value just read, whose token began after the previous one ended.
  void valueStarted(size_t start) {
    // The last of equal keys counts: later matches replace earlier ones.
    if (atPath()) _found = start;
  }
  void valueEnded() {
    if (!_frames.empty() && !_frames.back().isObject) ++_frames.back().index;
    noteTokenEnd();
  }

  bool scalar() {
    size_t start = _tokenEnd;
    while (start < _text.size() && isSeparator(_text[start])) ++start;
    valueStarted(start);
    valueEnded();
    return true;
  }
  bool open(bool isObject) {
    valueStarted(_tracked.lastReadOffset());
    _frames.push_back(Frame{isObject, std::string(), 0});
    noteTokenEnd();
    return true;
  }
  bool close() {
    _frames.pop_back();
    valueEnded();
    return true;
  }

  const std::string& _text;
  TrackedText& _tracked;
  const JsonPath& _path;
  std::vector<Frame> _frames;
  size_t _tokenEnd = 0;
  size_t _found;
};

}  // namespace

bool JsonDocument::parse(const std::string& text, JsonParseFailure& failure) {
  clear();
  try {
    bool overflowed = false;
    if (parseWith<double>(text, _root, failure, overflowed)) return true;
    // Numbers beyond a double are rare; only then is the text read again
    // with the wider (and slower) type, so that they need not end the parse.
    if (!overflowed) return false;
    clear();
    failure = JsonParseFailure();
    return parseWith<long double>(text, _root, failure, overflowed);
  } catch (...) {
    clear();
    throw;
  }
}

void JsonDocument::clear() noexcept {
  // The nesting is bounded, so a fixed stack holds the way down. Each round
  // removes the last child of the innermost value seen, once it has no
  // children of its own: removing such a value allocates nothing.
  Json* path[kMaxJsonDepth + 1];
  size_t depth = 0;
  path[depth++] = &_root;
  while (depth > 0) {
    Json& value = *path[depth - 1];
    if (value.empty() || !value.is_structured()) {
      --depth;
      continue;
    }
    Json& last = value.is_array() ? value.back() : (--value.end()).value();
    if (last.is_structured() && !last.empty() && depth <= kMaxJsonDepth) {
      path[depth++] = &last;
      continue;
    }
    if (value.is_array())
      value.get_ref<Json::array_t&>().pop_back();
    else
      value.get_ref<Json::object_t&>().erase(std::prev(value.get_ref<Json::object_t&>().end()));
  }
  _root = Json();
}

size_t JsonValueOffset(const std::string& text, const JsonPath& path) {
  TrackedText tracked(text);
  ValueLocator locator(text, tracked, path);
  ParserJson<long double>::sax_parse(tracked.begin(), tracked.end(), &locator);
  return locator.found();
}

}  // namespace plm_toolkit
