/*
 * Keeps UTF-8 bytes in a std::string beside a flag that remembers whether the text came from a
 * null pointer. Construction and assignment set the two together, while Append and BuildFromNum
 * clear the flag. Comparisons and lengths look at the bytes alone, so the flag shows only in what
 * ConvertToChar returns.
 */
#include "VyxUnicodeString.h"

#include <cstdio>
#include <cstring>
#include <utility>

#include "internal/VyxNumberFormat.h"

VyxUnicodeString::VyxUnicodeString() = default;

VyxUnicodeString::VyxUnicodeString(const char* text) : _text(text ? text : ""), _isNull(text == nullptr) {}

VyxUnicodeString::VyxUnicodeString(const VyxUnicodeString& other) = default;

// The source keeps its flag, but its text is unspecified after the move until it is assigned
// again.
VyxUnicodeString::VyxUnicodeString(VyxUnicodeString&& other) noexcept
    : _text(std::move(other._text)), _isNull(other._isNull) {}

VyxUnicodeString::~VyxUnicodeString() = default;

VyxUnicodeString& VyxUnicodeString::operator=(const char* text) {
  _text = text ? text : "";
  _isNull = text == nullptr;
  return *this;
}

VyxUnicodeString& VyxUnicodeString::operator=(const VyxUnicodeString& other) = default;

VyxUnicodeString& VyxUnicodeString::operator=(VyxUnicodeString&& other) noexcept {
  _text = std::move(other._text);
  _isNull = other._isNull;
  return *this;
}

bool VyxUnicodeString::operator==(const VyxUnicodeString& other) const { return _text == other._text; }

bool VyxUnicodeString::operator==(const char* text) const { return _text == (text ? text : ""); }

bool VyxUnicodeString::operator!=(const VyxUnicodeString& other) const { return !(*this == other); }

bool VyxUnicodeString::operator!=(const char* text) const { return !(*this == text); }

int VyxUnicodeString::GetLengthInChar() const {
  // Every byte that does not continue a multi-byte sequence starts a character.
  int count = 0;
  // Continuation bytes look like 10xxxxxx, so the mask leaves 0x80: for the bytes C3 A9 (one
  // accented letter) C3 counts, A9 does not, giving 1.
  for (unsigned char byte : _text) {
    if ((byte & 0xC0u) != 0x80u) ++count;
  }
  return count;
}

const char* VyxUnicodeString::ConvertToChar() const { return _isNull ? nullptr : _text.c_str(); }

size_t VyxUnicodeString::GetLengthInBytes() const { return _text.size(); }

VyxUnicodeString& VyxUnicodeString::Append(const VyxUnicodeString& other) {
  // Appending makes even a null string ordinary, also when the other one is null or empty.
  _text += other._text;
  _isNull = false;
  return *this;
}

bool VyxUnicodeString::BuildFromNum(int value, const char* format) {
  _isNull = false;
  // Cleared before the format check, so a refused format leaves ordinary empty text, not the null
  // string.
  _text.clear();
  if (!vyx_format::HasSingleConversion(format, vyx_format::Argument::kInt)) return false;
  _text = vyx_format::Format(format, value);
  return true;
}

bool VyxUnicodeString::BuildFromNum(double value, const char* format) {
  _isNull = false;
  _text.clear();
  // Asks for a double conversion, so "%d", which the int overload takes, is refused here.
  if (!vyx_format::HasSingleConversion(format, vyx_format::Argument::kDouble)) return false;
  _text = vyx_format::Format(format, value);
  return true;
}
