// VyxUnicodeString: the host's Unicode text, held as UTF-8.
//
//   VyxUnicodeString name("grey");
//   if (name == "grey") { ... }
//   VyxUnicodeString pct; pct.BuildFromNum(56, "%d");
//
// A string built from a null pointer is the *null string*: it has no narrow
// text (ConvertToChar gives null), no characters, and compares equal to "".
// Assigning text to it makes it an ordinary string.
#ifndef VYX_UNICODE_STRING_H
#define VYX_UNICODE_STRING_H

#include <string>

#include "VyxHostExport.h"

class VYXHOST_API VyxUnicodeString {
 public:
  VyxUnicodeString();
  VyxUnicodeString(const char* text);  // NOLINT: implicit by design, like the host's
  VyxUnicodeString(const VyxUnicodeString& other);
  VyxUnicodeString(VyxUnicodeString&& other) noexcept;
  ~VyxUnicodeString();

  VyxUnicodeString& operator=(const char* text);
  VyxUnicodeString& operator=(const VyxUnicodeString& other);
  VyxUnicodeString& operator=(VyxUnicodeString&& other) noexcept;

  bool operator==(const VyxUnicodeString& other) const;
  bool operator==(const char* text) const;
  bool operator!=(const VyxUnicodeString& other) const;
  bool operator!=(const char* text) const;

  // Number of characters (Unicode code points), not bytes. A byte sequence
  // that is not valid UTF-8 counts one character per stray byte.
  int GetLengthInChar() const;

  // Narrow (UTF-8) view of the text, valid while the string lives and is not
  // changed; null for the null string only.
  const char* ConvertToChar() const;

  // Number of bytes of the narrow text.
  size_t GetLengthInBytes() const;

  VyxUnicodeString& Append(const VyxUnicodeString& other);

  // Replace the text by one number formatted printf-style. The format must
  // hold exactly one conversion that fits the argument (%d or %i for an int;
  // %g, %f, %e and their capitals for a double, with optional flags, width
  // and precision); any other format leaves the string empty and gives false.
  bool BuildFromNum(int value, const char* format);
  bool BuildFromNum(double value, const char* format);

 private:
  std::string _text;
  bool _isNull = false;
};

#endif
