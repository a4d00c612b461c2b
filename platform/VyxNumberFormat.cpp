/*
 * Checks that a printf format holds exactly one conversion fitting its argument, and formats one
 * int or double with such a format. Format does not check anything itself, so HasSingleConversion
 * must first have accepted the format for the same argument type.
 */
#include "internal/VyxNumberFormat.h"

#include <cstdio>
#include <cstring>

namespace vyx_format {

static bool isFlag(char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; }
static bool isDigit(char c) { return c >= '0' && c <= '9'; }

static bool takesArgument(char conversion, Argument argument) {
  if (argument == Argument::kInt) return conversion == 'd' || conversion == 'i';
  // strchr also finds the terminating zero, so the '\0' test is what refuses a format ending in a
  // bare '%'.
  return std::strchr("gGfFeE", conversion) != nullptr && conversion != '\0';
}

bool HasSingleConversion(const char* format, Argument argument) {
  if (!format) return false;
  int conversions = 0;
  for (const char* p = format; *p; ++p) {
    if (*p != '%') continue;
    ++p;
    if (*p == '%') continue;
    while (isFlag(*p)) ++p;
    while (isDigit(*p)) ++p;
    if (*p == '.') {
      ++p;
      while (isDigit(*p)) ++p;
    }
    // Length modifiers and '*' are not skipped above, so "%ld" and "%*d" are refused here.
    if (!takesArgument(*p, argument)) return false;
    ++conversions;
  }
  return conversions == 1;
}

template <typename T>
static std::string formatChecked(const char* format, T value) {
  char small[64];
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-nonliteral"
  const int needed = std::snprintf(small, sizeof small, format, value);
  if (needed < 0) return std::string();
  // snprintf's count excludes the terminator: 63 characters still fit, 64 need the second pass.
  if (static_cast<size_t>(needed) < sizeof small) return std::string(small, static_cast<size_t>(needed));
  std::string large(static_cast<size_t>(needed) + 1, '\0');
  std::snprintf(&large[0], large.size(), format, value);
#pragma GCC diagnostic pop
  large.resize(static_cast<size_t>(needed));
  return large;
}

std::string Format(const char* format, int value) { return formatChecked(format, value); }
std::string Format(const char* format, double value) { return formatChecked(format, value); }

}  // namespace vyx_format
