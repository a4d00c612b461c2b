// A strict reading of the pages the command writes: every element closed in
// order (void elements excepted), attribute values quoted, text free of raw
// '<'. Enough to show a page parses the same in any browser; it is no
// general HTML parser.
#ifndef PLM_TEST_HTML_CHECKER_H
#define PLM_TEST_HTML_CHECKER_H

#include <cctype>
#include <set>
#include <string>
#include <vector>

namespace plm_test {

struct HtmlCheck {
  bool wellFormed = false;
  std::string problem;
  std::vector<std::string> figureClasses;  // class attribute of every <figure>
  std::vector<std::string> imageSources;   // src of every <img>
};

inline HtmlCheck checkHtml(const std::string& page) {
  static const std::set<std::string> kVoid = {"meta", "img", "br", "link", "hr"};
  HtmlCheck check;
  std::vector<std::string> open;
  size_t at = 0;
  auto fail = [&](const std::string& why) {
    check.problem = why + " at byte " + std::to_string(at);
    return check;
  };
  if (page.compare(0, 15, "<!DOCTYPE html>") != 0) return fail("no doctype");
  at = 15;
  while (at < page.size()) {
    const size_t lt = page.find('<', at);
    if (page.find('>', at) < lt) return fail("stray '>'");
    if (lt == std::string::npos) break;
    at = lt + 1;
    const bool closing = at < page.size() && page[at] == '/';
    if (closing) ++at;
    std::string name;
    while (at < page.size() && std::isalnum(static_cast<unsigned char>(page[at]))) name += page[at++];
    if (name.empty()) return fail("'<' without a tag");
    std::string classes, source;
    while (at < page.size() && page[at] != '>') {
      if (std::isspace(static_cast<unsigned char>(page[at]))) {
        ++at;
        continue;
      }
      std::string attribute;
      while (at < page.size() && (std::isalnum(static_cast<unsigned char>(page[at])) || page[at] == '-'))
        attribute += page[at++];
      if (attribute.empty()) return fail("bad attribute in <" + name + ">");
      if (page[at] != '=') continue;  // a bare attribute
      if (page[++at] != '"') return fail("unquoted value of " + attribute);
      const size_t end = page.find('"', at + 1);
      if (end == std::string::npos) return fail("unterminated value");
      const std::string value = page.substr(at + 1, end - at - 1);
      if (value.find('<') != std::string::npos) return fail("'<' in a value");
      if (attribute == "class") classes = value;
      if (attribute == "src") source = value;
      at = end + 1;
    }
    if (at >= page.size()) return fail("unterminated tag");
    ++at;
    if (closing) {
      if (open.empty() || open.back() != name) return fail("</" + name + "> closes nothing open");
      open.pop_back();
      continue;
    }
    if (name == "figure") check.figureClasses.push_back(classes);
    if (name == "img") check.imageSources.push_back(source);
    if (kVoid.count(name)) continue;
    if (name == "style") {  // raw text up to its end tag
      const size_t end = page.find("</style>", at);
      if (end == std::string::npos) return fail("unterminated style");
      at = end + 8;
      continue;
    }
    open.push_back(name);
  }
  if (!open.empty()) return fail("<" + open.back() + "> left open");
  check.wellFormed = true;
  return check;
}

}  // namespace plm_test

#endif
