/*
 * Converts shares between text and whole percentages, accepting one spelling for each number: "7"
 * passes, "07" and "+7" do not.
 */
#include "MainColour.h"

namespace plm_toolkit {

Outcome<int> shareOfText(const std::string& text) {
  const auto refused = [&text] {
    return Outcome<int>::failure("share '" + text + "' is not a whole percentage from 0 to " +
                                 std::to_string(kMaxSharePercent));
  };
  // At most three digits, and no leading zero but that of "0" itself.
  if (text.empty() || text.size() > 3 || (text.size() > 1 && text[0] == '0')) return refused();
  // Three digits reach 999 at most, so the sum cannot overflow before the range check.
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return refused();
    value = value * 10 + (c - '0');
  }
  if (value > kMaxSharePercent) return refused();
  return value;
}

// No percentage gives an empty text, which shareOfText refuses.
std::string shareText(const std::optional<int>& percent) { return percent ? std::to_string(*percent) : std::string(); }

}  // namespace plm_toolkit
