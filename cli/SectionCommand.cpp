// `plmimage section`: renders section polygons (WKT or GeoJSON files) as
// 200 x 200 PNG pictures, material black on white, and tells whether each
// outline is a circle: by the circle fit (PLMCircleFit.h) unless the
// library's own rule is asked for.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "CommandContext.h"
#include "CommandHelp.h"
#include "Commands.h"
#include "InputFiles.h"
#include "JsonOutput.h"
#include "NameText.h"
#include "PLMCircleFit.h"
#include "PLMImageProfile.h"
#include "ParallelMap.h"
#include "PolygonReader.h"
#include "SectionDrawing.h"
#include "VyxFileBytes.h"
#include "VyxPixelImage.h"

namespace plm_cli {

namespace {

constexpr const char* kOutputExtension = ".png";

constexpr const char* kStandardInputStem = "stdin";

constexpr const char* kFitRule = "fit";
constexpr const char* kLetterRule = "letter";
constexpr double kDefaultCircleTolerancePercent = PLM_CIRCLE_TOLERANCE * 100.0;
constexpr const char* kMaxVerticesOption = "--max-vertices";
constexpr double kCentreRounding = 1e-9;

struct SectionOptions {
  InputSources sources;
  std::string output;
  bool rgb = false;
  bool yDown = false;
  bool json = false;
  bool jsonl = false;
  std::string circleRule = kFitRule;
  double circleTolerancePercent = kDefaultCircleTolerancePercent;
  bool holes = false;
  unsigned long long maxVertices = kDefaultMaxSectionVertices;

  bool letterRule() const { return circleRule == kLetterRule; }
};

struct CircleAnswer {
  bool circle = false;
  double centreX = 0.0;
  double centreY = 0.0;
  double radius = 0.0;
};

// One ring's answer, for --holes: faces and rings count from 1, the first
// ring of a face its outline.
struct RingAnswer {
  size_t face = 0;
  size_t ring = 0;
  CircleAnswer answer;
};

struct SectionResult {
  std::string input;
  std::string output;
  bool ok = false;
  std::string error;  // one line, when !ok
  friend bool ranOutOfMemory(const SectionResult& result) { return !result.ok && isOutOfMemoryReason(result.error); }
  CircleAnswer outline;
  std::vector<RingAnswer> rings;  // with --holes
};

// The reasons of the byte limit say which option moves it.
std::string withLimitOption(const std::string& reason) {
  if (reason.find("too large") == std::string::npos) return reason;
  return reason + " (" + kMaxVerticesOption + " sets it: " + std::to_string(kSectionBytesPerVertex) +
         " bytes a vertex)";
}

// `error` is a whole reason: "cannot open: ...", "is a device, not a file",
// "file too large: ...".
bool readInput(const std::string& input, unsigned long long maxBytes, std::string& text, std::string& error) {
  std::vector<unsigned char> fileBytes;
  const std::vector<unsigned char>* bytes = &fileBytes;
  if (input == kStandardInput) {
    // WKT and GeoJSON may start with anything.
    const StandardInputRules rules = {maxBytes, nullptr, 0, nullptr};
    if (!StandardInput::read(rules, bytes, error)) {
      error = withLimitOption(error);
      return false;
    }
  } else {
    VyxString why;
    if (!VyxReadFileBytes(VyxString(input.c_str()), maxBytes, fileBytes, &why)) {
      error = withLimitOption(why.ConvertToChar());
      return false;
    }
  }
  if (bytes->size() > maxBytes) {
    error = withLimitOption("file too large: more than " + std::to_string(maxBytes) + " bytes");
    return false;
  }
  text.assign(bytes->begin(), bytes->end());
  return true;
}

// Values a JSON text can hold at most: each one but the first follows a
// comma or opens an array or object. Commas within strings count too, which
// only overstates.
unsigned long long jsonValuesBound(const std::string& text) {
  unsigned long long values = 1;
  for (const char c : text) values += c == ',' || c == '[' || c == '{';
  return values;
}

bool looksLikeJson(const std::string& text) {
  const size_t start = text.find_first_not_of(" \t\r\n\xEF\xBB\xBF");
  return start != std::string::npos && text[start] == '{';
}

unsigned long long vertexCount(const std::vector<SectionFace>& faces) {
  unsigned long long vertices = 0;
  for (const SectionFace& face : faces)
    for (const SectionRing& ring : face.rings) vertices += ring.size();
  return vertices;
}

std::string tooManyVertices(const std::string& figure, unsigned long long maxVertices) {
  return figure + ", more than the limit of " + std::to_string(maxVertices) + " vertices (" + kMaxVerticesOption +
         " sets it)";
}

CircleAnswer fittedAnswer(const SectionRing& ring, double tolerance) {
  std::vector<VyxMathPoint2D> points;
  points.reserve(ring.size());
  for (const SectionPoint& point : ring) points.emplace_back(point.x, point.y);
  const PLMCircleFit fit = PLMFitCircle(points.data(), points.size(), tolerance);
  CircleAnswer answer;
  if (!fit.circle) return answer;
  answer.circle = true;
  answer.centreX = fit.centre.x;
  answer.centreY = fit.centre.y;
  answer.radius = fit.radius;
  return answer;
}

CircleAnswer letterAnswer(const PLMImageProfile& profile, const VyxPolyPolygon2D& polygon) {
  CircleAnswer answer;
  VyxMathPoint2D centre;
  answer.circle = profile.isItACircle(polygon, centre, answer.radius);
  answer.centreX = centre.x;
  answer.centreY = centre.y;
  return answer;
}

// The library's rule reads the first loop of the first face; a ring is
// asked as a section of its own.
CircleAnswer letterAnswer(const PLMImageProfile& profile, const SectionRing& ring) {
  VyxPolyPolygon2D polygon;
  buildPolygon({SectionFace{{ring}}}, polygon);
  return letterAnswer(profile, polygon);
}

void answerCircles(const SectionOptions& options, const std::vector<SectionFace>& faces,
                   const VyxPolyPolygon2D& polygon, const PLMImageProfile& profile, SectionResult& result) {
  const double tolerance = options.circleTolerancePercent / 100.0;
  result.outline = options.letterRule() ? letterAnswer(profile, polygon) : fittedAnswer(faces[0].rings[0], tolerance);
  if (!options.holes) return;
  for (size_t f = 0; f < faces.size(); ++f)
    for (size_t r = 0; r < faces[f].rings.size(); ++r) {
      const SectionRing& ring = faces[f].rings[r];
      result.rings.push_back(
          {f + 1, r + 1, options.letterRule() ? letterAnswer(profile, ring) : fittedAnswer(ring, tolerance)});
    }
}

std::string writeFailure(int status, const std::string& output) {
  return "cannot write '" + output + "': " + VyxPixelImage::WriteStatusText(status);
}

// Reads, frames, draws, fills and saves one section; `profile` is fresh.
SectionResult renderSection(const SectionOptions& options, const std::string& input, const std::string& output,
                            PLMImageProfile& profile) {
  SectionResult result;
  result.input = input;
  result.output = output;
  std::string text;
  std::string error;
  if (!readInput(input, sectionTextBytesFor(options.maxVertices), text, error)) {
    result.error = input + ": " + error;
    return result;
  }
  if (looksLikeJson(text)) {
    const unsigned long long values = jsonValuesBound(text);
    if (values > options.maxVertices * kJsonValuesPerVertex + kSectionSpareJsonValues) {
      result.error = input + ": " +
                     tooManyVertices("up to " + std::to_string(values) + " JSON values (" +
                                         std::to_string(kJsonValuesPerVertex) + " a vertex allowed)",
                                     options.maxVertices);
      return result;
    }
  }
  const SectionReadResult read = readSection(text);
  if (!read.ok) {
    result.error = input + ":" + std::to_string(read.failure.line) + ":" + std::to_string(read.failure.column) + ": " +
                   read.failure.message;
    return result;
  }
  const unsigned long long vertices = vertexCount(read.faces);
  if (vertices > options.maxVertices) {
    result.error = input + ": " + tooManyVertices(std::to_string(vertices) + " vertices", options.maxVertices);
    return result;
  }
  VyxPolyPolygon2D polygon;
  drawFaces(read.faces, options.yDown, profile, polygon);
  const int status = profile.save(VyxUnicodeString(output.c_str()), options.rgb ? PLM_SAVE_RGB : PLM_SAVE_RGBA);
  if (status != VyxWriteOK) {
    result.error = input + ": " + writeFailure(status, output);
    return result;
  }
  answerCircles(options, read.faces, polygon, profile, result);
  result.ok = true;
  return result;
}

// Each section starts from a fresh raster and box: a worker resets its
// profile from a pristine copy, which reuses the raster's memory.
SectionResult failedSection(const std::string& input, const std::string& reason) {
  SectionResult result;
  result.input = input;
  result.error = input + ": " + reason;
  return result;
}

class SectionWorker {
 public:
  SectionWorker(const SectionOptions& options, const InputList& inputs, const std::vector<std::string>& outputs)
      : _options(&options), _inputs(&inputs), _outputs(&outputs) {}
  SectionResult operator()(size_t index) {
    const std::string& input = _inputs->path(index);
    if (const std::string* why = _inputs->problem(index)) {
      SectionResult failed = failedSection(input, *why);
      if (_inputs->isFailedList(index)) failed.error = *why;
      return failed;
    }
    _profile = _pristine;
    return renderSection(*_options, input, (*_outputs)[index], _profile);
  }

 private:
  const SectionOptions* _options;
  const InputList* _inputs;
  const std::vector<std::string>* _outputs;
  PLMImageProfile _pristine;
  PLMImageProfile _profile;
};

std::string formatNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// "fit 3%" or "letter": the rule that answered.
std::string ruleText(const SectionOptions& options) {
  if (options.letterRule()) return kLetterRule;
  return std::string(kFitRule) + " " + formatNumber(options.circleTolerancePercent) + "%";
}

// A centre coordinate within a billionth of the radius of 0 is the fit's
// rounding (a circle drawn around the origin gives some 1e-16 times its
// size): it reads 0. JSON keeps the number as computed.
std::string formatCoordinate(double value, double radius) {
  return formatNumber(std::fabs(value) <= radius * kCentreRounding ? 0.0 : value);
}

std::string answerText(const CircleAnswer& answer) {
  if (!answer.circle) return "not a circle";
  return "circle, centre (" + formatCoordinate(answer.centreX, answer.radius) + ", " +
         formatCoordinate(answer.centreY, answer.radius) + "), radius " + formatNumber(answer.radius);
}

std::string formatText(const SectionOptions& options, const SectionResult& result) {
  std::string text = displayName(result.input) + " -> " + displayName(result.output) + ": " +
                     answerText(result.outline) + " [" + ruleText(options) + "]\n";
  for (const RingAnswer& ring : result.rings) {
    text += "  face " + std::to_string(ring.face) + " ring " + std::to_string(ring.ring) +
            (ring.ring == 1 ? " (outline): " : " (hole): ") + answerText(ring.answer);
    if (ring.answer.circle) text += ", diameter " + formatNumber(2.0 * ring.answer.radius);
    text += "\n";
  }
  return text;
}

void addAnswer(nlohmann::ordered_json& entry, const CircleAnswer& answer) {
  entry["circle"] = answer.circle;
  if (answer.circle) {
    entry["centre"] = {{"x", answer.centreX}, {"y", answer.centreY}};
    entry["radius"] = answer.radius;
  } else {
    entry["centre"] = nullptr;
    entry["radius"] = nullptr;
  }
}

nlohmann::ordered_json jsonEntry(const SectionOptions& options, const SectionResult& result) {
  nlohmann::ordered_json entry;
  entry["file"] = result.input;
  if (!result.ok) {
    entry["error"] = result.error;
    return entry;
  }
  entry["output"] = result.output;
  addAnswer(entry, result.outline);
  entry["circle_rule"] = options.letterRule() ? kLetterRule : kFitRule;
  if (options.letterRule())
    entry["circle_tolerance"] = nullptr;
  else
    entry["circle_tolerance"] = options.circleTolerancePercent;
  if (!options.holes) return entry;
  nlohmann::ordered_json rings = nlohmann::ordered_json::array();
  for (const RingAnswer& ring : result.rings) {
    nlohmann::ordered_json item;
    item["face"] = ring.face;
    item["ring"] = ring.ring;
    item["hole"] = ring.ring > 1;
    addAnswer(item, ring.answer);
    if (ring.answer.circle)
      item["diameter"] = 2.0 * ring.answer.radius;
    else
      item["diameter"] = nullptr;
    rings.push_back(std::move(item));
  }
  entry["rings"] = std::move(rings);
  return entry;
}

bool isFolder(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

// A device or a pipe that already exists (/dev/stdout, a FIFO) takes the
// picture whatever its name, and so do the names of the process's own
// streams, whatever they lead to.
bool isStream(const std::string& path) {
  if (path.compare(0, 5, "/dev/") == 0 || path.compare(0, 6, "/proc/") == 0) return true;
  std::error_code ignored;
  const std::filesystem::file_type type = std::filesystem::status(path, ignored).type();
  return type == std::filesystem::file_type::character || type == std::filesystem::file_type::block ||
         type == std::filesystem::file_type::fifo || type == std::filesystem::file_type::socket;
}

bool hasPngExtension(const std::string& path) {
  std::string extension = std::filesystem::path(path).extension().string();
  std::transform(extension.begin(), extension.end(), extension.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension == kOutputExtension;
}

// One input and -o naming no folder: -o is the picture, and the pictures are
// PNG whatever the name says, so a file's name must say PNG. Otherwise -o is an
// existing folder and each picture is named after its input.
std::vector<std::string> outputPaths(const SectionOptions& options, const InputList& inputs) {
  if (options.output == kStandardInput)
    throw CLI::ValidationError("--output",
                               "'-' names no file: give a .png file, or /dev/stdout to write the "
                               "picture to standard output");
  const bool intoFolder = inputs.size() > 1 || isFolder(options.output);
  if (!intoFolder) {
    if (!hasPngExtension(options.output) && !isStream(options.output))
      throw CLI::ValidationError("--output",
                                 "'" + options.output + "' does not end in .png: section pictures are written as PNG");
    return {options.output};
  }
  if (!isFolder(options.output))
    throw CLI::ValidationError("--output",
                               "with several inputs -o names an existing folder; '" + options.output + "' is not one");
  std::vector<std::string> outputs;
  std::map<std::string, std::string> inputOfOutput;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs.path(i);
    if (inputs.problem(i)) {
      outputs.emplace_back();
      continue;
    }
    const std::filesystem::path stem =
        input == kStandardInput ? std::filesystem::path(kStandardInputStem) : std::filesystem::path(input).stem();
    const std::string output = (std::filesystem::path(options.output) / stem).string() + kOutputExtension;
    const auto earlier = inputOfOutput.emplace(output, input);
    if (!earlier.second)
      throw CLI::ValidationError("--output", "'" + earlier.first->second + "' and '" + input + "' would both be " +
                                                 "written to '" + output + "'");
    outputs.push_back(output);
  }
  return outputs;
}

int runSections(const CommandContext& context, const SectionOptions& options) {
  if (options.sources.arguments.empty() && options.sources.filesFrom.empty()) throw CLI::RequiredError("FILE");
  const InputList inputs = expandInputs(options.sources, InputKind::kSectionText);
  const std::vector<std::string> outputs = outputPaths(options, inputs);
  bool anyFailed = false;
  JsonArrayText array;
  MapPlan plan;
  plan.weight = [&](size_t index) { return fileWeight(inputs.path(index)); };
  parallelMap(
      context, inputs.size(), plan, [&] { return SectionWorker(options, inputs, outputs); },
      [&](size_t index, const std::string& reason) {
        SectionResult result = failedSection(inputs.path(index), reason);
        result.output = outputs[index];
        return result;
      },
      [&](size_t, SectionResult&& result) {
        if (!result.ok) {
          anyFailed = true;
          context.reportError(result.error);
        }
        if (options.json)
          context.writeOut(array.element(jsonEntry(options, result)));
        else if (options.jsonl)
          context.writeOut(jsonLine(jsonEntry(options, result)));
        else if (result.ok)
          context.writeOut(formatText(options, result));
      });
  if (options.json) context.writeOut(array.end());
  return anyFailed ? kExitInputFailed : kExitOk;
}

}  // namespace

void addSectionCommand(CLI::App& app, CommandContext& context) {
  auto options = std::make_shared<SectionOptions>();
  CLI::App* command = app.add_subcommand(
      "section",
      "Render section polygons (WKT or GeoJSON) as 200 x 200 PNG pictures and tell which are circles. "
      "Pictures show y growing upwards (north up), as WKT and GeoJSON mean it; --y-down keeps the library's "
      "raster, whose first row holds the smallest y");
  command->add_option("FILE", options->sources.arguments,
                      "Sections: WKT POLYGON or MULTIPOLYGON, or GeoJSON Polygon, MultiPolygon, GeometryCollection, "
                      "Feature or FeatureCollection (told apart by content); folders of them (.wkt, .geojson, .json); "
                      "'-' for one on standard input");
  addFilesFromOption(*command, options->sources);
  command
      ->add_option("-o,--output", options->output,
                   "The picture for one FILE, or an existing folder receiving STEM.png for each FILE")
      ->required()
      ->type_name("OUT");
  command->add_flag("--rgb", options->rgb, "Write three bytes per pixel instead of four (no alpha)");
  command->add_flag("--y-down", options->yDown,
                    "Write the raster as the library draws it: smallest y in the top row, so y-up data shows "
                    "upside down (signatures do not change)");
  CLI::Option* json = command->add_flag("--json", options->json, "Write the results as one JSON array");
  command->add_flag("--jsonl", options->jsonl, "Write one JSON object a line, as each result is ready")->excludes(json);
  command
      ->add_option("--circle-rule", options->circleRule,
                   "How circles are told: 'fit' (default), the circle fitted to the whole outline with every vertex "
                   "and edge midpoint within the tolerance of its radius; or 'letter', the library's isItACircle")
      ->check(CLI::IsMember({kFitRule, kLetterRule}))
      ->type_name("RULE");
  command
      ->add_option("--circle-tolerance", options->circleTolerancePercent,
                   "Percent of the radius that vertices and edge midpoints may lie off the fitted circle "
                   "(default 3; the fit rule only)")
      ->check(CLI::Validator(
          [](std::string& text) -> std::string {
            // Read as the option reads it; a text that is not a number
            // is refused by the option itself.
            double percent = 0.0;
            if (!CLI::detail::lexical_cast(text, percent)) return std::string();
            if (percent > 0.0 && percent <= 100.0) return std::string();
            return "the tolerance is a percentage above 0 and at most 100, not " + text;
          },
          "(0, 100]"))
      ->type_name("P");
  command->add_flag("--holes", options->holes,
                    "Tell for every ring (outlines and holes) whether it is a circle, with its diameter");
  command
      ->add_option(kMaxVerticesOption, options->maxVertices,
                   "Refuse sections of more vertices than this (default " + std::to_string(kDefaultMaxSectionVertices) +
                       "); files are read up to " + std::to_string(kSectionBytesPerVertex) + " bytes a vertex")
      ->check(CLI::Range(1ull, kLargestMaxSectionVertices))
      ->type_name("N");
  setExamples(*command,
              {
                  "plmimage section beam.wkt -o beam.png         one picture, and whether it is a circle",
                  "plmimage section --holes flange.wkt -o f.png  and the diameter of every round bore",
                  "plmimage section sections/ -o pictures/       every .wkt, .geojson and .json below sections/",
                  "plmimage section --jsonl --files-from list.txt -o pictures/",
              });
  command->callback([options, &context] { context.setExitCode(runSections(context, *options)); });
}

}  // namespace plm_cli
