/*
 * Reads sections while holding their size to one vertex limit. readSectionFileText bounds the
 * bytes taken from a file; readSectionWithin bounds the JSON values before parsing and counts the
 * vertices after it. The byte and value bounds are derived from limits.maxVertices, and refusals
 * for size name limits.setting unless it is empty.
 */
#include "SectionInput.h"

namespace plm_toolkit {

namespace {

// Values a JSON text can hold at most: each one but the first follows a
// comma or opens an array or object. Commas within strings count too, which
// only overstates.
unsigned long long jsonValuesBound(const std::string& text) {
  // The 1 stands for the outermost value. {"a":[1,2]} gives 1 plus a brace, a bracket and a comma,
  // 4 in all: the object, the array and two numbers.
  unsigned long long values = 1;
  for (const char c : text) values += c == ',' || c == '[' || c == '{';
  return values;
}

bool looksLikeJson(const std::string& text) {
  // The characters form a set, so the bytes of a byte order mark are skipped one by one in any
  // order. A text of only such characters finds no start and is not JSON.
  const size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  return start != std::string::npos && text[start] == '{';
}

unsigned long long vertexCount(const std::vector<SectionFace>& faces) {
  unsigned long long vertices = 0;
  for (const SectionFace& face : faces)
    for (const SectionRing& ring : face.rings) vertices += ring.size();
  return vertices;
}

std::string tooManyVertices(const std::string& figure, const SectionLimits& limits) {
  std::string reason = figure + ", more than the limit of " + std::to_string(limits.maxVertices) + " vertices";
  if (!limits.setting.empty()) reason += " (" + limits.setting + " sets it)";
  return reason;
}

}  // namespace

std::string withLimitSetting(const std::string& reason, const SectionLimits& limits) {
  // A refusal for size is recognised by the words "too large" alone, so messages about size must
  // keep them. Other reasons, such as a file that cannot be opened, pass unchanged.
  if (limits.setting.empty() || reason.find("too large") == std::string::npos) return reason;
  return reason + " (" + limits.setting + " sets it: " + std::to_string(kSectionBytesPerVertex) + " bytes a vertex)";
}

Status checkSectionTextSize(unsigned long long size, const SectionLimits& limits) {
  // A text of exactly the limit passes. Small vertex limits still allow 16 MiB: 1000 vertices at
  // 64 bytes would be only 64000.
  if (size <= limits.maxTextBytes()) return Status::success();
  return Status::failure(
      withLimitSetting("file too large: more than " + std::to_string(limits.maxTextBytes()) + " bytes", limits));
}

Outcome<std::string> readSectionFileText(const std::string& path, const SectionLimits& limits) {
  std::string text;
  std::string error;
  if (!readSectionFile(path, text, error, limits.maxTextBytes()))
    return Outcome<std::string>::failure(withLimitSetting(error, limits));
  return text;
}

Outcome<std::vector<SectionFace>> readSectionWithin(const std::string& text, const std::string& where,
                                                    const SectionLimits& limits) {
  using Faces = Outcome<std::vector<SectionFace>>;
  if (looksLikeJson(text)) {
    const unsigned long long values = jsonValuesBound(text);
    // The default limit of 10000000 vertices allows 41048576 values. This has to come before
    // readSection, because parsing is what takes the memory.
    if (values > limits.maxVertices * kJsonValuesPerVertex + kSectionSpareJsonValues)
      return Faces::failure(where + ": " +
                            tooManyVertices("up to " + std::to_string(values) + " JSON values (" +
                                                std::to_string(kJsonValuesPerVertex) + " a vertex allowed)",
                                            limits));
  }
  SectionReadResult read = readSection(text);
  if (!read.ok)
    return Faces::failure(where + ":" + std::to_string(read.failure.line) + ":" + std::to_string(read.failure.column) +
                          ": " + read.failure.message);
  // WKT has had no check on its contents up to here, and JSON within its value bound can still
  // hold too many vertices.
  const unsigned long long vertices = vertexCount(read.faces);
  if (vertices > limits.maxVertices)
    return Faces::failure(where + ": " + tooManyVertices(std::to_string(vertices) + " vertices", limits));
  // A member of a local is not moved by a plain return; without std::move every ring would be
  // copied.
  return std::move(read.faces);
}

}  // namespace plm_toolkit
