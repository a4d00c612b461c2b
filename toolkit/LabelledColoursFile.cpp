/*
 * Reads labelled colours from CSV text, strictly: the first faulty line ends the read with a
 * message naming the source and line. The file loader only fetches the bytes and passes them on,
 * so text from elsewhere meets the same rules. Each line is trimmed, split at commas, then checked
 * field by field into a local list. That list replaces the caller's only after the last line has
 * passed.
 */
#include "LabelledColoursFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace plm_toolkit {

namespace {

// Dropping '\r' lets files with CRLF line ends through, since getline splits at '\n' alone.
std::string trimmed(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return "";
  return text.substr(first, text.find_last_not_of(" \t\r") - first + 1);
}

// Empty fields are kept, so "1,2,,x" gives four fields and a trailing comma adds an empty one.
// Quotes have no special meaning.
std::vector<std::string> fieldsOf(const std::string& line) {
  std::vector<std::string> fields;
  size_t start = 0;
  while (true) {
    const size_t comma = line.find(',', start);
    fields.push_back(trimmed(line.substr(start, comma == std::string::npos ? std::string::npos : comma - start)));
    if (comma == std::string::npos) return fields;
    start = comma + 1;
  }
}

bool isHeader(const std::vector<std::string>& fields) {
  return (fields.size() == 4 || fields.size() == 5) && fields[0] == "r" && fields[1] == "g" && fields[2] == "b" &&
         fields[3] == "name" && (fields.size() == 4 || fields[4] == "weight");
}

bool readByte(const std::string& field, unsigned char& byte) {
  // Digits only, so signs are refused, while "007" passes as 7. Three digits at most keep atoi
  // within 999, well inside an int.
  if (field.empty() || field.size() > 3 || field.find_first_not_of("0123456789") != std::string::npos) return false;
  const int value = std::atoi(field.c_str());
  if (value > 255) return false;
  byte = static_cast<unsigned char>(value);
  return true;
}

bool readWeight(const std::string& field, double& weight) {
  if (field.empty()) return false;
  char* end = nullptr;
  // strtod leaves errno alone on success, so an old error must be cleared first. The end check
  // refuses "2kg", and isfinite refuses "inf" and "nan", which strtod accepts.
  errno = 0;
  weight = std::strtod(field.c_str(), &end);
  return errno == 0 && *end == '\0' && std::isfinite(weight) && weight > 0;
}

}  // namespace

bool parseLabelledColours(const std::string& text, const std::string& source, std::vector<LabelledColour>& colours,
                          std::string& error) {
  std::vector<LabelledColour> read;
  // Spreadsheets often begin their CSV with a byte order mark.
  const std::string kByteOrderMark = "\xEF\xBB\xBF";
  // Left in place, the mark would stick to the first field, and neither a header nor a red value
  // would be recognised.
  std::istringstream lines(text.rfind(kByteOrderMark, 0) == 0 ? text.substr(kByteOrderMark.size()) : text);
  std::string line;
  // Skipped lines are counted too, so the number matches what an editor shows.
  for (size_t number = 1; std::getline(lines, line); ++number) {
    const std::string content = trimmed(line);
    if (content.empty() || content[0] == '#') continue;
    const std::vector<std::string> fields = fieldsOf(content);
    // A header may follow comments and blank lines. Once a colour has been read, the same row
    // fails as a red value of 'r'.
    if (read.empty() && isHeader(fields)) continue;
    const std::string where = source + ", line " + std::to_string(number) + ": ";
    if (fields.size() != 4 && fields.size() != 5) {
      error = where + "expected r,g,b,name or r,g,b,name,weight, found " + std::to_string(fields.size()) + " fields";
      return false;
    }
    LabelledColour colour;
    unsigned char* bytes[] = {&colour.rgb.r, &colour.rgb.g, &colour.rgb.b};
    const char* axes[] = {"red", "green", "blue"};
    for (int i = 0; i < 3; ++i) {
      if (!readByte(fields[static_cast<size_t>(i)], *bytes[i])) {
        error = where + axes[i] + " '" + fields[static_cast<size_t>(i)] + "' is not a whole number from 0 to 255";
        return false;
      }
    }
    colour.name = fields[3];
    if (colour.name.empty()) {
      error = where + "the name is empty";
      return false;
    }
    // A table file holds no such name.
    for (const unsigned char c : colour.name) {
      // `c` is unsigned so that UTF-8 bytes from 0x80 up pass; as negative chars they would fall
      // below 0x20.
      if (c < 0x20 || c == 0x7f) {
        error = where + "the name holds a control character";
        return false;
      }
    }
    if (fields.size() == 5 && !readWeight(fields[4], colour.weight)) {
      error = where + "weight '" + fields[4] + "' is not a positive number";
      return false;
    }
    // Tested before adding, so exactly kMaxLabelledColours colours are accepted and the next one
    // is refused.
    if (read.size() == kMaxLabelledColours) {
      error = source + ": holds more than " + std::to_string(kMaxLabelledColours) + " colours";
      return false;
    }
    read.push_back(std::move(colour));
  }
  if (read.empty()) {
    error = source + ": holds no labelled colour";
    return false;
  }
  colours = std::move(read);
  return true;
}

bool loadLabelledColoursFile(const std::string& path, std::vector<LabelledColour>& colours, std::string& error) {
  const std::string source = "colours '" + path + "'";
  struct stat info;
  // Opening a folder as a stream can succeed on some systems, so it is ruled out first. If stat
  // itself fails, the open below reports the reason.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot read " + source + ": it is a folder";
    return false;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    error = "cannot read " + source + ": " + std::strerror(errno);
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + source + ": " + std::strerror(errno);
    return false;
  }
  return parseLabelledColours(text.str(), source, colours, error);
}

}  // namespace plm_toolkit
