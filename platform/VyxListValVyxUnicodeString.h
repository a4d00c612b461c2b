// VyxListValVyxUnicodeString: a list of strings held by value.
#ifndef VYX_LIST_VAL_VYX_UNICODE_STRING_H
#define VYX_LIST_VAL_VYX_UNICODE_STRING_H

#include <vector>

#include "VyxHostExport.h"
#include "VyxUnicodeString.h"

class VYXHOST_API VyxListValVyxUnicodeString {
 public:
  VyxListValVyxUnicodeString();
  ~VyxListValVyxUnicodeString();
  VyxListValVyxUnicodeString(const VyxListValVyxUnicodeString& other);
  VyxListValVyxUnicodeString& operator=(const VyxListValVyxUnicodeString& other);

  // Appends a copy of the string at the end.
  void Append(const VyxUnicodeString& value);
  int Size() const;
  // 0-based; index must lie in [0, Size()).
  const VyxUnicodeString& operator[](int index) const;

 private:
  std::vector<VyxUnicodeString> _items;
};

#endif
