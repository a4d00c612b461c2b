/*
 * Builds a text from a float array in index order, clamping and formatting each value into one
 * reused number string before appending it.
 */
#include "SignatureText.h"

namespace plm_profile {

namespace {

constexpr const char* kValueFormat = "%g";
constexpr const char* kValueSeparator = " ";

double printedValue(float value) {
  const double widened = value;
  // A NaN fails this comparison and passes through unchanged, while 0.0000005 becomes 0.
  return widened < kSignatureZeroBelow ? 0.0 : widened;
}

}  // namespace

VyxUnicodeString signatureText(const float* values, unsigned short count) {
  VyxUnicodeString text("");
  VyxUnicodeString number;
  const VyxUnicodeString separator(kValueSeparator);
  for (unsigned i = 0; i < count; ++i) {
    number.BuildFromNum(printedValue(values[i]), kValueFormat);
    text.Append(number);
    if (i + 1 != count) text.Append(separator);
  }
  return text;
}

}  // namespace plm_profile
