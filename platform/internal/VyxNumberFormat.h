// Checked printf-style formatting of one number (private to the host layer).
#ifndef VYX_NUMBER_FORMAT_H
#define VYX_NUMBER_FORMAT_H

#include <string>

namespace vyx_format {

enum class Argument { kInt, kDouble };

// True when `format` holds exactly one conversion, and it takes `argument`.
// "%%" is literal text. Length modifiers and '*' are refused: the argument
// passed is always a plain int or double.
bool HasSingleConversion(const char* format, Argument argument);

std::string Format(const char* format, int value);
std::string Format(const char* format, double value);

}  // namespace vyx_format

#endif
