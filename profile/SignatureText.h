// The signature text of a section: the descriptor's values as decimal numbers
// separated by single blanks. Private to the profile; tests reach it through
// the static archive.
#ifndef PLM_PROFILE_SIGNATURE_TEXT_H
#define PLM_PROFILE_SIGNATURE_TEXT_H

#include "VyxUnicodeString.h"

namespace plm_profile {

// Values below kSignatureZeroBelow (compared in double, strictly) print as 0:
// negative values, negative zero and the rounding dust of a descriptor.
constexpr double kSignatureZeroBelow = 0.000001;

// Each of the `count` values widened to double, formatted with "%g", joined
// by single blanks (none at either end). Empty for a count of 0.
VyxUnicodeString signatureText(const float* values, unsigned short count);

}  // namespace plm_profile

#endif
