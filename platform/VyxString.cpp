/*
 * Wraps a std::string so that a null char pointer counts as empty text, both when building a
 * string and when comparing with one.
 */
#include "VyxString.h"

VyxString::VyxString() = default;
VyxString::VyxString(const char* text) : _text(text ? text : "") {}
VyxString::VyxString(const VyxString& other) = default;
VyxString& VyxString::operator=(const VyxString& other) = default;
VyxString::~VyxString() = default;

const char* VyxString::ConvertToChar() const { return _text.c_str(); }
size_t VyxString::GetLength() const { return _text.size(); }
bool VyxString::operator==(const char* text) const { return _text == (text ? text : ""); }
