/*
 * Turns colour tables into JSON text and back, and moves that text to and from files. Reading runs
 * from parseColourTable into readTable, which checks the top level and then gives each record to a
 * RecordReader; a fault is thrown from wherever it is found and becomes a message and a false
 * result in parseColourTable. Saving formats the table, writes it to a temporary file in the
 * target's folder and renames that over the target. Merging works on tables in memory alone.
 */
#include "ColourTableFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

namespace plm_toolkit {

namespace {

using Json = nlohmann::json;

constexpr const char* kColoursKey = "colours";
constexpr const char* kDescriptionKey = "description";
constexpr const char* kNameKey = "name";
constexpr const char* kCentreKey = "centre";
constexpr const char* kWidthKey = "width";
constexpr const char* kAxisKeys[] = {"h", "s", "v"};
constexpr int kFloatDigits = 9;  // enough for any float to read back exactly
constexpr mode_t kNewFileMode = 0644;

// Thrown inside the parser only, caught at its boundary.
struct TableFault {
  std::string message;
};

// The replace handler swaps bytes that are not valid UTF-8 for a replacement character; the
// default handler would throw, even while an error message is being built.
std::string jsonQuoted(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Checks and converts one record. It keeps a reference to the JSON, so the document must outlive
// the reader.
class RecordReader {
 public:
  RecordReader(const Json& record, size_t index) : _record(record), _index(index) {}

  ColourBox read() {
    if (!_record.is_object()) fail("", "must be an object with \"name\", \"centre\" and \"width\"");
    ColourBox box;
    const auto name = _record.find(kNameKey);
    // Stored before the other checks so that their messages can quote the name.
    if (name != _record.end() && name->is_string()) _name = name->get<std::string>();
    // Must come before the next check, which dereferences the iterator.
    if (name == _record.end()) fail(kNameKey, "is missing");
    if (!name->is_string() || _name.empty()) fail(kNameKey, "must be a non-empty text");
    // Unknown fields are refused before the triples are read, so a misspelt "center" is reported
    // under its own spelling and not as a missing "centre".
    for (auto field = _record.begin(); field != _record.end(); ++field) {
      if (field.key() != kNameKey && field.key() != kCentreKey && field.key() != kWidthKey)
        fail(field.key(), "is not a field of a colour (name, centre, width)");
    }
    box.name = _name;
    // The pointers follow the order of kAxisKeys, which readTriple relies on to match each value
    // to its member.
    float* centre[] = {&box.h, &box.s, &box.v};
    float* width[] = {&box.dh, &box.ds, &box.dv};
    readTriple(kCentreKey, centre);
    readTriple(kWidthKey, width);
    return box;
  }

  // Index 1 with the name red and the field centre.h gives: record 2 ("red"), field "centre.h": is
  // missing. Name and field are left out when empty.
  [[noreturn]] void fail(const std::string& field, const std::string& problem) const {
    std::string where = "record " + std::to_string(_index + 1);
    if (!_name.empty()) where += " (" + jsonQuoted(_name) + ")";
    if (!field.empty()) where += ", field " + jsonQuoted(field);
    throw TableFault{where + ": " + problem};
  }

 private:
  void readTriple(const char* key, float* const (&values)[3]) {
    const auto triple = _record.find(key);
    if (triple == _record.end()) fail(key, "is missing");
    if (!triple->is_object()) fail(key, "must be an object with \"h\", \"s\" and \"v\"");
    for (auto axis = triple->begin(); axis != triple->end(); ++axis) {
      if (axis.key() != "h" && axis.key() != "s" && axis.key() != "v")
        fail(std::string(key) + "." + axis.key(), "is not an axis (h, s, v)");
    }
    for (int i = 0; i < 3; ++i) {
      const std::string field = std::string(key) + "." + kAxisKeys[i];
      const auto value = triple->find(kAxisKeys[i]);
      if (value == triple->end()) fail(field, "is missing");
      // Integers pass too, so 0 and 1 need no decimal point.
      if (!value->is_number()) fail(field, "must be a number from 0 to 1");
      const double number = value->get<double>();
      // Tested as a double, before narrowing: 1.00000001 is refused although it would round to 1
      // as a float. The negated form also turns down a NaN.
      if (!(number >= 0.0 && number <= 1.0)) fail(field, "is " + value->dump() + "; it must lie from 0 to 1");
      *values[i] = static_cast<float>(number);
    }
  }

  const Json& _record;
  size_t _index;
  std::string _name;
};

ColourTable readTable(const Json& document) {
  if (!document.is_object()) throw TableFault{"must be a JSON object with a \"colours\" array"};
  for (auto field = document.begin(); field != document.end(); ++field) {
    if (field.key() != kColoursKey && field.key() != kDescriptionKey)
      throw TableFault{"field " + jsonQuoted(field.key()) + " is not a field of a table (colours, description)"};
  }
  const auto description = document.find(kDescriptionKey);
  if (description != document.end() && !description->is_string())
    throw TableFault{"field \"description\" must be a text"};
  const auto colours = document.find(kColoursKey);
  if (colours == document.end()) throw TableFault{"field \"colours\" is missing"};
  if (!colours->is_array()) throw TableFault{"field \"colours\" must be an array of colours"};
  if (colours->empty()) throw TableFault{"field \"colours\" holds no colour"};

  ColourTable table;
  std::set<std::string> closedNames;  // names whose run of records has ended
  for (size_t i = 0; i < colours->size(); ++i) {
    RecordReader reader((*colours)[i], i);
    ColourBox box = reader.read();
    // For red, red, blue, red: the second red continues the run, blue closes red, and record 4
    // fails because red is already closed.
    const bool continuesRun = !table.empty() && table.back().name == box.name;
    if (!continuesRun) {
      if (closedNames.count(box.name))
        reader.fail(kNameKey, "the records of one colour must stand together; an earlier run of " +
                                  jsonQuoted(box.name) + " has ended");
      if (!table.empty()) closedNames.insert(table.back().name);
    }
    table.push_back(std::move(box));
  }
  // Comes after the loop, so a fault in a single record is reported ahead of an oversized table.
  if (table.size() > static_cast<size_t>(PLMImageIndexing::kTableCapacity))
    throw TableFault{"holds " + std::to_string(table.size()) + " colours; an indexer holds at most " +
                     std::to_string(PLMImageIndexing::kTableCapacity)};
  return table;
}

// nlohmann's messages start with a bracketed identifier users need not see.
std::string parseProblem(const Json::exception& error) {
  std::string message = error.what();
  const size_t end = message.find("] ");
  // The rfind from position 0 is a prefix test; a message without the bracketed identifier is kept
  // whole.
  if (message.rfind("[json.exception", 0) == 0 && end != std::string::npos) message.erase(0, end + 2);
  return message;
}

std::string shortestFloat(float value) {
  char text[32];
  for (int digits = 1; digits <= kFloatDigits; ++digits) {
    std::snprintf(text, sizeof text, "%.*g", digits, static_cast<double>(value));
    if (std::strtof(text, nullptr) == value) break;
  }
  return text;
}

std::string tripleText(float h, float s, float v) {
  return "{\"h\": " + shortestFloat(h) + ", \"s\": " + shortestFloat(s) + ", \"v\": " + shortestFloat(v) + "}";
}

// Call it right after the failing call, since later calls may overwrite errno.
std::string systemError() { return std::strerror(errno); }

// A write may take only part of the text, so the loop carries on from what was accepted. An
// interrupted call is retried; a result of zero counts as failure, which keeps the loop from
// spinning.
bool writeAll(int fd, const std::string& text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    written += static_cast<size_t>(n);
  }
  return true;
}

// "a.json" gives ".", "/a.json" gives "/" and "out/a.json" gives "out".
std::string folderOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

}  // namespace

bool parseColourTable(const std::string& text, const std::string& source, ColourTable& table, std::string& error) {
  try {
    // Assigned only once readTable has returned, so a throw leaves the caller's table alone.
    table = readTable(Json::parse(text));
    return true;
  } catch (const Json::exception& fault) {
    // Syntax errors, and numbers beyond a double.
    error = source + ": not valid JSON: " + parseProblem(fault);
  } catch (const TableFault& fault) {
    error = source + ": " + fault.message;
  }
  return false;
}

bool loadColourTableFile(const std::string& path, ColourTable& table, std::string& error) {
  const std::string source = "table '" + path + "'";
  std::ifstream in(path, std::ios::binary);
  struct stat info;
  // Opening a folder for reading can succeed on Linux and fail only at the first read, so folders
  // are caught here with a clearer message.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot read " + source + ": it is a folder";
    return false;
  }
  if (!in) {
    error = "cannot read " + source + ": " + systemError();
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  if (in.bad()) {
    error = "cannot read " + source + ": " + systemError();
    return false;
  }
  return parseColourTable(text.str(), source, table, error);
}

std::string formatColourTable(const ColourTable& table) {
  std::string text = "{\n  \"colours\": [\n";
  for (size_t i = 0; i < table.size(); ++i) {
    const ColourBox& box = table[i];
    text += "    {\"name\": " + jsonQuoted(box.name) + ", \"centre\": " + tripleText(box.h, box.s, box.v) +
            ", \"width\": " + tripleText(box.dh, box.ds, box.dv) + "}";
    // JSON allows no comma after the last element.
    text += i + 1 < table.size() ? ",\n" : "\n";
  }
  return text + "  ]\n}\n";
}

bool saveColourTableFile(const std::string& path, const ColourTable& table, std::string& error) {
  const std::string target = "table '" + path + "'";
  struct stat info;
  mode_t mode = kNewFileMode;
  if (::stat(path.c_str(), &info) == 0) {
    if (S_ISDIR(info.st_mode)) {
      error = "cannot write " + target + ": it is a folder";
      return false;
    }
    // Keeps the permissions of the file being replaced; the mask drops the file type bits, so
    // 0100644 becomes 0644.
    mode = info.st_mode & 07777;
  }
  // It shares the target's folder because rename cannot cross file systems. mkstemp fills in the X
  // characters in place, so the string then holds the real name.
  std::string temporary = folderOf(path) + "/.plmimage-table-XXXXXX";
  const int fd = ::mkstemp(&temporary[0]);
  if (fd < 0) {
    error = "cannot write " + target + ": " + systemError();
    return false;
  }
  // mkstemp creates the file readable by its owner only, hence the fchmod. The fsync puts the data
  // on disk before the rename makes it visible under the target's name.
  const bool written = ::fchmod(fd, mode) == 0 && writeAll(fd, formatColourTable(table)) && ::fsync(fd) == 0;
  // Taken before close can change errno.
  const std::string reason = systemError();
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temporary.c_str(), path.c_str()) != 0) {
    error = "cannot write " + target + ": " + (written && closed ? systemError() : reason);
    ::unlink(temporary.c_str());
    return false;
  }
  return true;
}

// Builds the result in a separate table: red, red, blue merged with one new red gives the new red,
// then blue. Only the first box's name is looked at, so the boxes must share it.
bool mergeColourRecords(ColourTable& table, const std::vector<ColourBox>& boxes, std::string& error) {
  if (boxes.empty()) return true;
  const std::string& name = boxes.front().name;
  ColourTable merged;
  bool placed = false;
  for (const ColourBox& record : table) {
    if (record.name != name) {
      merged.push_back(record);
    } else if (!placed) {
      merged.insert(merged.end(), boxes.begin(), boxes.end());
      placed = true;
    }
  }
  if (!placed) merged.insert(merged.end(), boxes.begin(), boxes.end());
  // Measures the merged result, so a full table still accepts a replacement with no more boxes
  // than it removes.
  if (merged.size() > static_cast<size_t>(PLMImageIndexing::kTableCapacity)) {
    error = "adding " + jsonQuoted(name) + " would make " + std::to_string(merged.size()) +
            " colours; an indexer holds at most " + std::to_string(PLMImageIndexing::kTableCapacity);
    return false;
  }
  table = std::move(merged);
  return true;
}

}  // namespace plm_toolkit
