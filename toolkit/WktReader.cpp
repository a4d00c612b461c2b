// WKT sections: POLYGON ((x y, ...), (...)) and MULTIPOLYGON (((...)), ...).
// Keywords in any case; whitespace anywhere between tokens.
#include <cmath>
#include <cstdlib>
#include <string>

#include "PolygonReader.h"

namespace plm_toolkit {

namespace {

constexpr const char kUtf8ByteOrderMark[] = "\xEF\xBB\xBF";

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isWordCharacter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || isDigit(c) || c == '_'; }

// `keyword` must be in capitals, as only `word` is folded. "Polygon" matches POLYGON; "POLY" fails
// inside the loop when it runs out, "POLYGONS" at the final length check.
bool sameWordIgnoringCase(const std::string& word, const char* keyword) {
  size_t i = 0;
  for (; keyword[i]; ++i) {
    if (i == word.size()) return false;
    char c = word[i];
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    if (c != keyword[i]) return false;
  }
  return i == word.size();
}

// A recursive-descent reader; the first fault ends it, with its offset.
class WktParser {
 public:
  explicit WktParser(const std::string& text) : _text(text) {
    // The array's size counts its terminating NUL, so 4 - 1 = 3 bytes are compared and skipped.
    // Offsets still count from the start of the whole text, mark included, which is what failureAt
    // is given.
    if (_text.compare(0, sizeof kUtf8ByteOrderMark - 1, kUtf8ByteOrderMark) == 0) _at = sizeof kUtf8ByteOrderMark - 1;
  }

  SectionReadResult read() {
    SectionReadResult result;
    if (readSection(result.faces) && expectEnd()) {
      result.ok = true;
    } else {
      // Faces read before the fault are dropped, so a failed result never carries part of a
      // section.
      result.faces.clear();
      result.failure = failureAt(_text, _failureOffset, _failureMessage);
    }
    return result;
  }

 private:
  // Returns false so that a caller can record the fault and give up in one statement.
  bool fail(const std::string& message) { return failAt(_at, message); }
  bool failAt(size_t offset, const std::string& message) {
    _failureOffset = offset;
    _failureMessage = message;
    return false;
  }

  void skipSpace() {
    while (_at < _text.size() && isSpace(_text[_at])) ++_at;
  }

  // Consumes `symbol` after optional whitespace.
  bool accept(char symbol) {
    skipSpace();
    if (_at < _text.size() && _text[_at] == symbol) {
      ++_at;
      return true;
    }
    return false;
  }

  bool expect(char symbol) {
    // accept has skipped the whitespace even when it fails, so the fault points at the unexpected
    // character and not at the gap before it.
    if (accept(symbol)) return true;
    return fail(std::string("expected '") + symbol + "'");
  }

  std::string readWord() {
    skipSpace();
    const size_t start = _at;
    while (_at < _text.size() && isWordCharacter(_text[_at])) ++_at;
    // Empty when the next character belongs to no word; the keyword comparisons then all fail and
    // the caller reports what it expected.
    return _text.substr(start, _at - start);
  }

  bool readSection(std::vector<SectionFace>& faces) {
    skipSpace();
    const size_t keywordAt = _at;
    const std::string keyword = readWord();
    if (sameWordIgnoringCase(keyword, "POLYGON")) {
      faces.emplace_back();
      return readPolygonBody(faces.back());
    }
    if (sameWordIgnoringCase(keyword, "MULTIPOLYGON")) {
      if (!expectOpening("MULTIPOLYGON")) return false;
      // The body runs before the first comma test, so an empty list "()" and a trailing comma are
      // both faults.
      do {
        faces.emplace_back();
        if (!readPolygonBody(faces.back())) return false;
      } while (accept(','));
      return expectListEnd();
    }
    return failAt(keywordAt, "expected POLYGON or MULTIPOLYGON");
  }

  // After a keyword: '(' opens its list. EMPTY and Z/M tags get their own words.
  bool expectOpening(const char* keyword) {
    if (accept('(')) return true;
    // The word is read only to choose the message; every path from here fails.
    const size_t wordAt = _at;
    const std::string word = readWord();
    if (sameWordIgnoringCase(word, "EMPTY"))
      return failAt(wordAt, std::string("an empty ") + keyword + " has no section");
    if (sameWordIgnoringCase(word, "Z") || sameWordIgnoringCase(word, "M") || sameWordIgnoringCase(word, "ZM"))
      return failAt(wordAt, "only two-dimensional coordinates (x y) are read");
    return failAt(wordAt, "expected '('");
  }

  bool expectListEnd() {
    if (accept(')')) return true;
    return fail("expected ',' or ')'");
  }

  // ( ring, ring, ... )
  bool readPolygonBody(SectionFace& face) {
    // Polygons inside a MULTIPOLYGON come here too, without a keyword of their own, so
    // "MULTIPOLYGON (EMPTY)" is reported as an empty POLYGON.
    if (!expectOpening("POLYGON")) return false;
    do {
      face.rings.emplace_back();
      // The ring is filled in place; nothing is appended to face.rings until readRing returns, so
      // the reference stays valid.
      if (!readRing(face.rings.back())) return false;
    } while (accept(','));
    return expectListEnd();
  }

  // ( x y, x y, ... )
  bool readRing(SectionRing& ring) {
    if (!expect('(')) return false;
    do {
      SectionPoint point;
      if (!readNumber(point.x) || !readNumber(point.y)) return false;
      ring.push_back(point);
    } while (accept(','));
    if (!expectListEnd()) return false;
    dropClosingPoint(ring);
    return true;
  }

  // [+-] digits [. digits] [e [+-] digits], or [+-] . digits [...]: no
  // words such as nan or inf, no hexadecimal.
  bool readNumber(double& value) {
    skipSpace();
    const size_t start = _at;
    // The scan moves `end` and leaves _at alone until the number is accepted, so most faults can
    // point at the number's first character.
    size_t end = start;
    if (end < _text.size() && (_text[end] == '+' || _text[end] == '-')) ++end;
    size_t digits = 0;
    while (end < _text.size() && isDigit(_text[end])) ++end, ++digits;
    if (end < _text.size() && _text[end] == '.') {
      ++end;
      while (end < _text.size() && isDigit(_text[end])) ++end, ++digits;
    }
    // Digits on both sides of the point are counted together: "5." and ".5" have one each and
    // pass, while "." and "+" have none.
    if (digits == 0) return failAt(start, "expected a number");
    if (end < _text.size() && (_text[end] == 'e' || _text[end] == 'E')) {
      size_t exponent = end + 1;
      if (exponent < _text.size() && (_text[exponent] == '+' || _text[exponent] == '-')) ++exponent;
      // For "1e+" the fault is placed just after the sign, where a digit was due.
      if (exponent == _text.size() || !isDigit(_text[exponent]))
        return failAt(exponent, "expected the exponent's digits");
      while (exponent < _text.size() && isDigit(_text[exponent])) ++exponent;
      end = exponent;
    }
    // Rejects a number that runs into a word: "0x1F" stops after the 0 with an x next, and "12abc"
    // after the 12.
    if (end < _text.size() && isWordCharacter(_text[end])) return failAt(start, "expected a number");
    const std::string token = _text.substr(start, end - start);
    value = std::strtod(token.c_str(), nullptr);
    // Well-formed digits can still overflow: "1e999" becomes infinity in strtod and is refused
    // here.
    if (!std::isfinite(value)) return failAt(start, "coordinate " + token + " is not a finite number");
    _at = end;
    return true;
  }

  bool expectEnd() {
    skipSpace();
    // Trailing whitespace is accepted, but a second section after the first is a fault.
    if (_at == _text.size()) return true;
    return fail("unexpected text after the section");
  }

  // Held by reference, so the text must outlive the parser; readWktSection parses within a single
  // expression.
  const std::string& _text;
  size_t _at = 0;
  size_t _failureOffset = 0;
  std::string _failureMessage;
};

}  // namespace

SectionReadResult readWktSection(const std::string& text) { return WktParser(text).read(); }

}  // namespace plm_toolkit
