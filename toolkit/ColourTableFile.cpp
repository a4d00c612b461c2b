/*
 * Reads, writes and edits colour tables as JSON. Loading reads a file of limited size and passes
 * its text to parseColourTable, where ParseWatch checks keys and counts records during the parse;
 * readTable then checks the finished document and builds the boxes, with a RecordReader for each
 * record. Faults travel as exceptions up to parseColourTable, which turns them into false and a
 * message naming the source. Saving formats the whole text before the output file is opened, and
 * merging works on a table in memory.
 */
#include "ColourTableFile.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <vector>

#include <nlohmann/json.hpp>

#include "VyxFileBytes.h"
#include "VyxOutputFile.h"
#include "VyxString.h"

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
// Forty records of the longest names fit many times over; more is a
// mistake, refused before it is parsed.
constexpr unsigned long long kMaxTableFileBytes = 1 << 20;

// Thrown inside the parser only, caught at its boundary.
struct TableFault {
  std::string message;
};

// The JSON library escapes quotes and control characters. Invalid UTF-8 is replaced rather than
// making dump throw, so a message can quote whatever name it was given.
std::string jsonQuoted(const std::string& text) {
  return Json(text).dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Checks one record and converts it to a box, stopping at the first fault. It keeps a reference to
// the JSON, so the document must outlive the reader.
class RecordReader {
 public:
  RecordReader(const Json& record, size_t index) : _record(record), _index(index) {}

  ColourBox read() {
    if (!_record.is_object()) fail("", "must be an object with \"name\", \"centre\" and \"width\"");
    ColourBox box;
    const auto name = _record.find(kNameKey);
    // Kept before the other checks, so that fail() can name the record in their messages.
    if (name != _record.end() && name->is_string()) _name = name->get<std::string>();
    if (name == _record.end()) fail(kNameKey, "is missing");
    if (!name->is_string() || _name.empty()) fail(kNameKey, "must be a non-empty text");
    // A name is one line of printable text: the catalogue keeps the names
    // one a line, and the outputs print them as they are.
    for (const char c : _name)
      if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
        fail(kNameKey, "must not hold control characters (line breaks, tabs, NUL)");
    // Unknown fields are looked for before the triples are read, so a misspelt "center" is
    // reported itself, not as a missing "centre".
    for (auto field = _record.begin(); field != _record.end(); ++field) {
      if (field.key() != kNameKey && field.key() != kCentreKey && field.key() != kWidthKey)
        fail(field.key(), "is not a field of a colour (name, centre, width)");
    }
    box.name = _name;
    // The pointers stand in the order of kAxisKeys, which lets readTriple fill centre and width
    // with the same code.
    float* centre[] = {&box.h, &box.s, &box.v};
    float* width[] = {&box.dh, &box.ds, &box.dv};
    readTriple(kCentreKey, centre);
    readTriple(kWidthKey, width);
    return box;
  }

  [[noreturn]] void fail(const std::string& field, const std::string& problem) const {
    // Records are counted from 1 for the reader of the message: index 2, named red, without a hue
    // width gives: record 3 ("red"), field "width.h": is missing.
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
      if (!value->is_number()) fail(field, "must be a number from 0 to 1");
      const double number = value->get<double>();
      // The range is tested on the double, before rounding to float could bring a value just above
      // 1 back to 1. The negated form would refuse a NaN too, since both comparisons fail for it.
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
    // For red, red, blue, red the second record continues the run, blue closes red, and the fourth
    // record is refused because red is already closed.
    const bool continuesRun = !table.empty() && table.back().name == box.name;
    if (!continuesRun) {
      if (closedNames.count(box.name))
        reader.fail(kNameKey, "the records of one colour must stand together; an earlier run of " +
                                  jsonQuoted(box.name) + " has ended");
      if (!table.empty()) closedNames.insert(table.back().name);
    }
    table.push_back(std::move(box));
  }
  if (table.size() > static_cast<size_t>(PLMImageIndexing::kTableCapacity))
    throw TableFault{"holds " + std::to_string(table.size()) + " colours; an indexer holds at most " +
                     std::to_string(PLMImageIndexing::kTableCapacity)};
  return table;
}

// nlohmann's messages start with a bracketed identifier users need not see.
std::string parseProblem(const Json::exception& error) {
  std::string message = error.what();
  const size_t end = message.find("] ");
  // Text without that prefix passes unchanged; otherwise the bracket and the space after it go
  // too.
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

}  // namespace

// Watches the parse: a key given twice in one object (the parser would keep
// the last) is refused with its record, and a table is refused as soon as
// it counts more records than an indexer holds, before the rest is parsed.
class ParseWatch {
 public:
  bool operator()(int depth, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start:
        // Each open object has its own set of keys, the innermost last, so the "h" of a centre
        // does not clash with the "h" of a width.
        _keys.emplace_back();
        // The document is the object at depth 0; its records those at 2.
        if (depth == 2 && ++_records > static_cast<size_t>(PLMImageIndexing::kTableCapacity))
          throw TableFault{"holds more than " + std::to_string(PLMImageIndexing::kTableCapacity) +
                           " colours; an indexer holds at most " + std::to_string(PLMImageIndexing::kTableCapacity)};
        break;
      case Json::parse_event_t::object_end:
        if (!_keys.empty()) _keys.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!_keys.empty() && !_keys.back().insert(parsed.get<std::string>()).second) {
          // With two or more objects open the key lies inside a record, and the count so far is
          // that record's number. With the document alone open there is no record to name.
          const std::string where =
              _keys.size() >= 2 && _records > 0 ? "record " + std::to_string(_records) + ", " : "";
          throw TableFault{where + "field " + jsonQuoted(parsed.get<std::string>()) + " is given twice"};
        }
        break;
      default:
        break;
    }
    // True keeps the value. False would make the parser drop it and carry on, which is why
    // refusals are thrown.
    return true;
  }

 private:
  std::vector<std::set<std::string>> _keys;
  size_t _records = 0;
};

bool parseColourTable(const std::string& text, const std::string& source, ColourTable& table, std::string& error) {
  try {
    // The watch stays here and the lambda refers to it, so its state lives in one place however
    // often the parser copies the callback. The table is assigned only after the checks have
    // passed; a throw leaves the caller's as it was.
    ParseWatch watch;
    table = readTable(Json::parse(
        text, [&watch](int depth, Json::parse_event_t event, Json& parsed) { return watch(depth, event, parsed); }));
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
  struct stat info;
  // Gives a folder its own message. When stat fails, as for a path that does not exist, the read
  // below supplies the reason.
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot read " + source + ": it is a folder";
    return false;
  }
  // A device is refused unopened, a FIFO without a writer read as empty,
  // and no more than a table's bytes are read.
  std::vector<unsigned char> bytes;
  VyxString why;
  if (!VyxReadFileBytes(VyxString(path.c_str()), kMaxTableFileBytes, bytes, &why)) {
    std::string reason = why.ConvertToChar();
    // Drops the 13 characters of the prefix, so the message does not say "cannot read" and then
    // "cannot open" as well.
    if (reason.rfind("cannot open: ", 0) == 0) reason.erase(0, 13);
    error = "cannot read " + source + ": " + reason;
    return false;
  }
  return parseColourTable(std::string(bytes.begin(), bytes.end()), source, table, error);
}

// Writes one record a line, with floats that read back exactly. A ColourTable carries no
// description, so "colours" is the only key written.
std::string formatColourTable(const ColourTable& table) {
  std::string text = "{\n  \"colours\": [\n";
  for (size_t i = 0; i < table.size(); ++i) {
    const ColourBox& box = table[i];
    text += "    {\"name\": " + jsonQuoted(box.name) + ", \"centre\": " + tripleText(box.h, box.s, box.v) +
            ", \"width\": " + tripleText(box.dh, box.ds, box.dv) + "}";
    text += i + 1 < table.size() ? ",\n" : "\n";
  }
  return text + "  ]\n}\n";
}

bool saveColourTableFile(const std::string& path, const ColourTable& table, std::string& error) {
  const std::string target = "table '" + path + "'";
  struct stat info;
  if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) {
    error = "cannot write " + target + ": it is a folder";
    return false;
  }
  const std::string text = formatColourTable(table);
  VyxOutputFile file(path.c_str());
  // The steps run in this order and stop at the first failure, so Commit is reached only when the
  // whole text has been written.
  if (!file.IsOpen() || !file.Write(text.data(), text.size()) || !file.Commit()) {
    error = "cannot write " + target + ": " + std::strerror(file.Error());
    return false;
  }
  return true;
}

// Puts the boxes where the first record of their name stands and drops that name's other records,
// or appends them when the name is new. One new blue box turns red, blue, blue, green into red,
// blue, green. The name is taken from the first box, so the boxes must share it. The work is done
// on a copy, so a refused merge leaves the table unchanged.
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
  // Checked on the merged size, since replacing a colour can also shrink the table: a full table
  // still accepts new boxes for a name that had as many records.
  if (merged.size() > static_cast<size_t>(PLMImageIndexing::kTableCapacity)) {
    error = "adding " + jsonQuoted(name) + " would make " + std::to_string(merged.size()) +
            " colours; an indexer holds at most " + std::to_string(PLMImageIndexing::kTableCapacity);
    return false;
  }
  table = std::move(merged);
  return true;
}

}  // namespace plm_toolkit
