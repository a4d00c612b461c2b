#include "NameText.h"

#include <cstdio>

namespace plm_cli {

namespace {

// A valid character no name is likely to hold, standing in for a stray byte
// while nlohmann writes the text (U+10FFFD, a private-use character), then
// for itself when doubled.
constexpr const char kMarker[] = "\xF4\x8F\xBF\xBD";
constexpr std::size_t kMarkerBytes = sizeof kMarker - 1;

bool isContinuation(unsigned char byte) { return (byte & 0xC0) == 0x80; }

void appendEscape(std::string& out, unsigned char byte) {
  switch (byte) {
    case '\n':
      out += "\\n";
      return;
    case '\t':
      out += "\\t";
      return;
    case '\r':
      out += "\\r";
      return;
    default: {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", byte);
      out += octal;
    }
  }
}

// Control characters (C0, DEL and C1) and stray bytes escaped; `quoteToo`
// also escapes backslash and double quote.
std::string escaped(const std::string& text, bool quoteToo, bool& changed) {
  std::string out;
  out.reserve(text.size());
  changed = false;
  for (std::size_t at = 0; at < text.size();) {
    const unsigned char byte = static_cast<unsigned char>(text[at]);
    const std::size_t length = validUtf8Length(text, at);
    const bool c1 = length == 2 && byte == 0xC2 && static_cast<unsigned char>(text[at + 1]) < 0xA0;
    if (length == 0 || byte < 0x20 || byte == 0x7F || c1) {
      changed = true;
      for (std::size_t i = 0; i < (c1 ? 2u : 1u); ++i) appendEscape(out, static_cast<unsigned char>(text[at + i]));
      at += c1 ? 2 : 1;
      continue;
    }
    if (quoteToo && (byte == '\\' || byte == '"')) {
      changed = true;
      out += '\\';
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

// Strings with stray bytes made valid with markers, and markers doubled.
std::string marked(const std::string& text, bool& changed) {
  std::string out;
  changed = false;
  for (std::size_t at = 0; at < text.size();) {
    const std::size_t length = validUtf8Length(text, at);
    if (length == 0) {
      char hex[3];
      std::snprintf(hex, sizeof hex, "%02x", static_cast<unsigned char>(text[at]));
      out += kMarker;
      out += hex;
      changed = true;
      ++at;
      continue;
    }
    if (text.compare(at, kMarkerBytes, kMarker) == 0) {
      out += kMarker;
      changed = true;
    }
    out.append(text, at, length);
    at += length;
  }
  return out;
}

bool markStrings(nlohmann::ordered_json& value) {
  bool any = false;
  if (value.is_string()) {
    bool changed = false;
    std::string text = marked(value.get_ref<const std::string&>(), changed);
    if (changed) value = std::move(text);
    return changed;
  }
  if (value.is_object()) {
    bool keysChanged = false;
    for (auto& [key, member] : value.items()) {
      any = markStrings(member) || any;
      bool changed = false;
      marked(key, changed);
      keysChanged = keysChanged || changed;
    }
    if (!keysChanged) return any;
    nlohmann::ordered_json renamed = nlohmann::ordered_json::object();
    for (auto& [key, member] : value.items()) {
      bool changed = false;
      renamed[marked(key, changed)] = std::move(member);
    }
    value = std::move(renamed);
    return true;
  }
  if (value.is_array())
    for (auto& element : value) any = markStrings(element) || any;
  return any;
}

bool gNulSeparated = false;

}  // namespace

void setNulSeparatedNames(bool on) { gNulSeparated = on; }

bool nulSeparatedNames() { return gNulSeparated; }

std::string nameLine(const std::string& name) {
  return gNulSeparated ? name + std::string(1, '\0') : displayName(name) + "\n";
}

std::size_t validUtf8Length(const std::string& text, std::size_t at) {
  const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(text[at + i]); };
  const unsigned char first = byte(0);
  if (first < 0x80) return 1;
  std::size_t length = 0;
  unsigned char low = 0x80, high = 0xBF;  // bounds of the second byte
  if (first >= 0xC2 && first <= 0xDF) {
    length = 2;
  } else if (first >= 0xE0 && first <= 0xEF) {
    length = 3;
    if (first == 0xE0) low = 0xA0;   // overlong
    if (first == 0xED) high = 0x9F;  // surrogates
  } else if (first >= 0xF0 && first <= 0xF4) {
    length = 4;
    if (first == 0xF0) low = 0x90;   // overlong
    if (first == 0xF4) high = 0x8F;  // past U+10FFFF
  } else {
    return 0;
  }
  if (at + length > text.size()) return 0;
  if (byte(1) < low || byte(1) > high) return 0;
  for (std::size_t i = 2; i < length; ++i)
    if (!isContinuation(byte(i))) return 0;
  return length;
}

std::string displayName(const std::string& name) {
  bool changed = false;
  escaped(name, false, changed);
  // A name that starts with a double quote is quoted too, so that a quoted
  // name is told from it.
  if (!changed && (name.empty() || name[0] != '"')) return name;
  return "\"" + escaped(name, true, changed) + "\"";
}

std::string escapedControls(const std::string& text) {
  bool changed = false;
  return escaped(text, false, changed);
}

std::string losslessJsonDump(const nlohmann::ordered_json& value, int indent) {
  nlohmann::ordered_json copy;
  const nlohmann::ordered_json* shown = &value;
  // Most documents hold valid UTF-8 only: copied only when they do not.
  bool stray = false;
  {
    std::string probe;
    try {
      probe = value.dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::strict);
    } catch (const nlohmann::ordered_json::type_error&) {
      stray = true;
    }
    if (!stray && probe.find(kMarker) == std::string::npos) return probe;
  }
  copy = value;
  markStrings(copy);
  shown = &copy;
  const std::string text = shown->dump(indent, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size();) {
    if (text.compare(at, kMarkerBytes, kMarker) != 0) {
      out += text[at++];
      continue;
    }
    at += kMarkerBytes;
    if (text.compare(at, kMarkerBytes, kMarker) == 0) {
      out += kMarker;
      at += kMarkerBytes;
      continue;
    }
    out += "\\udc" + text.substr(at, 2);
    at += 2;
  }
  return out;
}

}  // namespace plm_cli
