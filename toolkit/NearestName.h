// The name a person most likely meant: for "did you mean" after a slip in
// a subcommand, an option or a colour name.
#ifndef PLM_TOOLKIT_NEAREST_NAME_H
#define PLM_TOOLKIT_NEAREST_NAME_H

#include <string>
#include <vector>

namespace plm_toolkit {

// The nearest of `names` to `word` when it is near enough to be a slip
// (a letter or two off, or the start of only one name), or "".
std::string nearestName(const std::string& word, const std::vector<std::string>& names);

// The one name of `names` equal to `word` but for the case of ASCII
// letters, or "" (none, or several).
std::string nameIgnoringCase(const std::string& word, const std::vector<std::string>& names);

}  // namespace plm_toolkit

#endif
