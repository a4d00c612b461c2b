#include "JsonOutput.h"

#include "NameText.h"

namespace plm_cli {

namespace {

constexpr int kArrayIndent = 2;
constexpr int kOneLine = -1;

}  // namespace

std::string jsonText(const nlohmann::ordered_json& value, int indent) { return losslessJsonDump(value, indent); }

std::string JsonArrayText::element(const nlohmann::ordered_json& value) {
  // An element inside the array is the element on its own, each line moved
  // in by one level; strings hold no raw newline, so lines are safe to move.
  const std::string indent(kArrayIndent, ' ');
  std::string text = _started ? ",\n" : "[\n";
  _started = true;
  text += indent;
  for (char c : jsonText(value, kArrayIndent)) {
    text += c;
    if (c == '\n') text += indent;
  }
  return text;
}

std::string JsonArrayText::end() const { return _started ? "\n]\n" : "[]\n"; }

std::string jsonLine(const nlohmann::ordered_json& value) { return jsonText(value, kOneLine) + "\n"; }

}  // namespace plm_cli
