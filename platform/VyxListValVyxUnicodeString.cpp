/*
 * Implements the list as a thin layer over a std::vector, so copying a list copies its elements
 * too.
 */
#include "VyxListValVyxUnicodeString.h"

VyxListValVyxUnicodeString::VyxListValVyxUnicodeString() = default;
VyxListValVyxUnicodeString::~VyxListValVyxUnicodeString() = default;
VyxListValVyxUnicodeString::VyxListValVyxUnicodeString(const VyxListValVyxUnicodeString& other) = default;
VyxListValVyxUnicodeString& VyxListValVyxUnicodeString::operator=(const VyxListValVyxUnicodeString& other) = default;

void VyxListValVyxUnicodeString::Append(const VyxUnicodeString& value) { _items.push_back(value); }

int VyxListValVyxUnicodeString::Size() const { return static_cast<int>(_items.size()); }

const VyxUnicodeString& VyxListValVyxUnicodeString::operator[](int index) const {
  // at() throws std::out_of_range for a bad index; a negative one turns into a huge size_t and is
  // caught the same way.
  return _items.at(static_cast<size_t>(index));
}
