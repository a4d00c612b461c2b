/*
 * Guesses which listed name a mistyped word stands for. nearestName first seeks one closest name
 * by counted slips and, when there is none or a tie, the one name the word begins.
 * nameIgnoringCase is a separate test that forgives letter case only. Both give an empty string
 * rather than choose between different names.
 */
#include "NearestName.h"

#include <algorithm>
#include <cctype>

namespace plm_toolkit {

namespace {

// Words this short are a slip when one letter is off; longer ones, two.
constexpr size_t kShortWord = 4;
constexpr size_t kShortWordSlips = 1;
constexpr size_t kLongWordSlips = 2;
// A start shorter than this is too likely to be something else.
constexpr size_t kShortestStart = 3;

// Letters inserted, removed, changed or two neighbours swapped.
size_t slipsBetween(const std::string& a, const std::string& b) {
  // d[i][j] is the number of slips between the first i letters of a and the first j of b; row 0
  // and column 0 are pure insertions and removals.
  std::vector<std::vector<size_t>> d(a.size() + 1, std::vector<size_t>(b.size() + 1));
  for (size_t i = 0; i <= a.size(); ++i) d[i][0] = i;
  for (size_t j = 0; j <= b.size(); ++j) d[0][j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    for (size_t j = 1; j <= b.size(); ++j) {
      const size_t change = a[i - 1] == b[j - 1] ? 0 : 1;
      d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + change});
      // Two swapped neighbours cost one slip: "ab" against "ba" gives 1 here, where the three
      // steps above alone give 2.
      if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1])
        d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
    }
  }
  return d[a.size()][b.size()];
}

}  // namespace

std::string nearestName(const std::string& word, const std::vector<std::string>& names) {
  if (word.empty()) return "";
  std::string best;
  // Starts at the limit, not past it: four letters allow one slip, five allow two.
  size_t bestSlips = word.size() <= kShortWord ? kShortWordSlips : kLongWordSlips;
  bool tie = false;
  for (const std::string& name : names) {
    const size_t slips = slipsBetween(word, name);
    // A name exactly at the limit is taken only while there is no best yet; later names must be
    // strictly nearer, which also clears an earlier tie.
    if (slips < bestSlips || (slips == bestSlips && best.empty())) {
      best = name;
      bestSlips = slips;
      tie = false;
    } else if (slips == bestSlips && name != best) {
      tie = true;
    }
  }
  if (!best.empty() && !tie) return best;
  std::string started;
  for (const std::string& name : names) {
    if (word.size() < kShortestStart || name.compare(0, word.size(), word) != 0) continue;
    if (!started.empty()) return "";  // the start of several names
    started = name;
  }
  return started;
}

std::string nameIgnoringCase(const std::string& word, const std::vector<std::string>& names) {
  auto lower = [](std::string text) {
    // The cast matters: tolower is undefined for negative values, which bytes above 127 can be in
    // a plain char.
    for (char& c : text) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return text;
  };
  const std::string wanted = lower(word);
  std::string found;
  for (const std::string& name : names) {
    // A name listed twice is still one answer, not an ambiguity.
    if (lower(name) != wanted || name == found) continue;
    if (!found.empty()) return "";
    found = name;
  }
  return found;
}

}  // namespace plm_toolkit
