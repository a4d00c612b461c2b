// VyxString: the host's narrow (byte) string; carries file paths and format
// names to the pixel-image component. A null pointer gives an empty string.
#ifndef VYX_STRING_H
#define VYX_STRING_H

#include <string>

#include "VyxHostExport.h"

class VYXHOST_API VyxString {
 public:
  VyxString();
  VyxString(const char* text);  // NOLINT: implicit by design
  VyxString(const VyxString& other);
  VyxString& operator=(const VyxString& other);
  ~VyxString();

  const char* ConvertToChar() const;  // never null
  size_t GetLength() const;
  bool operator==(const char* text) const;

 private:
  std::string _text;
};

#endif
