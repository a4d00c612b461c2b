// JSON results written as they come: a pretty-printed array one element at
// a time, byte for byte what dumping the whole array would give, or one
// object per line.
#ifndef PLM_CLI_JSON_OUTPUT_H
#define PLM_CLI_JSON_OUTPUT_H

#include <string>

#include <nlohmann/json.hpp>

namespace plm_cli {

// Paths need not be valid UTF-8: stray bytes are written as \udcXX escapes
// that give them back (see NameText.h).
std::string jsonText(const nlohmann::ordered_json& value, int indent);

class JsonArrayText {
 public:
  // "[\n  <element>" the first time, ",\n  <element>" after.
  std::string element(const nlohmann::ordered_json& value);
  // "\n]\n", or "[]\n" when no element came.
  std::string end() const;

 private:
  bool _started = false;
};

// One line of a JSON Lines stream: the value on one line, then a newline.
std::string jsonLine(const nlohmann::ordered_json& value);

}  // namespace plm_cli

#endif
