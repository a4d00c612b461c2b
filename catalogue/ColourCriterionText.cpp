/*
 * Splits the text at its last colon, so that a:b:40 gives the name a:b, and writes to the
 * criterion only once both halves have passed.
 */
#include "ColourCriterionText.h"

#include <cctype>
#include <cstdlib>

namespace plm_catalogue {

namespace {

constexpr long kLargestShare = 100;

}  // namespace

bool parseColourCriterion(const std::string& text, ColourCriterion& criterion, std::string& why) {
  const std::size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0 || colon + 1 == text.size()) {
    why = "'" + text + "' is not NAME:PERCENT, as in red:40";
    return false;
  }
  const std::string number = text.substr(colon + 1);
  char* end = nullptr;
  const long value = std::strtol(number.c_str(), &end, 10);
  // strtol itself would take leading blanks or a sign, hence the digit test; a number too large
  // comes back as LONG_MAX and fails the bound.
  if (*end != '\0' || !std::isdigit(static_cast<unsigned char>(number[0])) || value > kLargestShare) {
    why = "the percentage of '" + text + "' is not a whole number from 0 to 100";
    return false;
  }
  criterion.name = text.substr(0, colon);
  criterion.atLeast = static_cast<int>(value);
  return true;
}

}  // namespace plm_catalogue
