// `plmimage section`: renders section polygons (WKT or GeoJSON files) as
// 200 x 200 PNG pictures, material black on white, and tells whether each
// outline is a circle.
#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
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
#include "PLMImageProfile.h"
#include "ParallelMap.h"
#include "PolygonReader.h"
#include "VyxPixelImage.h"

namespace plm_cli {

namespace {

using plm_toolkit::buildPolygon;
using plm_toolkit::kMaxSectionTextBytes;
using plm_toolkit::readSection;
using plm_toolkit::SectionReadResult;

constexpr const char* kOutputExtension = ".png";

constexpr const char* kStandardInputStem = "stdin";
// The section files' limit; WKT and GeoJSON may start with anything.
constexpr StandardInputRules kSectionOnStandardInput = {kMaxSectionTextBytes, nullptr, 0, nullptr};

struct SectionOptions {
  InputSources sources;
  std::string output;
  bool rgb = false;
  bool yDown = false;
  bool json = false;
  bool jsonl = false;
};

struct SectionResult {
  std::string input;
  std::string output;
  bool ok = false;
  std::string error;  // one line, when !ok
  bool circle = false;
  double centreX = 0.0;
  double centreY = 0.0;
  double radius = 0.0;
};

// `error` is a whole reason: "cannot open: ...", "is a device, not a file",
// "file too large: ...".
bool readInput(const std::string& input, std::string& text, std::string& error) {
  if (input != kStandardInput) return plm_toolkit::readSectionFile(input, text, error);
  const std::vector<unsigned char>* bytes = nullptr;
  if (!StandardInput::read(kSectionOnStandardInput, bytes, error)) return false;
  if (bytes->size() > kMaxSectionTextBytes) {
    error = "file too large: more than " + std::to_string(kMaxSectionTextBytes) + " bytes";
    return false;
  }
  text.assign(bytes->begin(), bytes->end());
  return true;
}

std::string writeFailure(int status, const std::string& output) {
  return "cannot write '" + output + "': " + VyxPixelImage::WriteStatusText(status);
}

// The raster's row 0 holds the smallest y: WKT and GeoJSON mean y to grow
// upwards (north up), and show the right way up with the rows reversed.
void flipRows(PLMImageProfile& profile) {
  for (int top = 0, bottom = profile._Height - 1; top < bottom; ++top, --bottom)
    std::swap_ranges(profile._Pixels + top * profile._Width, profile._Pixels + (top + 1) * profile._Width,
                     profile._Pixels + bottom * profile._Width);
}

// Reads, frames, draws, fills and saves one section; `profile` is fresh.
SectionResult renderSection(const std::string& input, const std::string& output, int mode, bool yDown,
                            PLMImageProfile& profile) {
  SectionResult result;
  result.input = input;
  result.output = output;
  std::string text;
  std::string error;
  if (!readInput(input, text, error)) {
    result.error = input + ": " + error;
    return result;
  }
  const SectionReadResult read = readSection(text);
  if (!read.ok) {
    result.error = input + ":" + std::to_string(read.failure.line) + ":" + std::to_string(read.failure.column) + ": " +
                   read.failure.message;
    return result;
  }
  VyxPolyPolygon2D polygon;
  buildPolygon(read.faces, polygon);
  profile.Reframe(polygon);
  profile.drawContourInImage(polygon);
  profile.fillSection();
  if (!yDown) flipRows(profile);
  const int status = profile.save(VyxUnicodeString(output.c_str()), mode);
  if (status != VyxWriteOK) {
    result.error = input + ": " + writeFailure(status, output);
    return result;
  }
  VyxMathPoint2D centre;
  result.circle = profile.isItACircle(polygon, centre, result.radius);
  result.centreX = centre.x;
  result.centreY = centre.y;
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
    return renderSection(input, (*_outputs)[index], _options->rgb ? PLM_SAVE_RGB : PLM_SAVE_RGBA, _options->yDown,
                         _profile);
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

std::string formatText(const SectionResult& result) {
  std::string line = result.input + " -> " + result.output + ": ";
  if (!result.circle) return line + "not a circle\n";
  return line + "circle, centre (" + formatNumber(result.centreX) + ", " + formatNumber(result.centreY) + "), radius " +
         formatNumber(result.radius) + "\n";
}

nlohmann::ordered_json jsonEntry(const SectionResult& result) {
  nlohmann::ordered_json entry;
  entry["file"] = result.input;
  if (!result.ok) {
    entry["error"] = result.error;
    return entry;
  }
  entry["output"] = result.output;
  entry["circle"] = result.circle;
  if (result.circle) {
    entry["centre"] = {{"x", result.centreX}, {"y", result.centreY}};
    entry["radius"] = result.radius;
  } else {
    entry["centre"] = nullptr;
    entry["radius"] = nullptr;
  }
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
// PNG whatever the name says, so a file's name must say PNG. Otherwise -o is a
// folder and each picture is named after its input; one named with a final
// slash is made when missing, as `mkdir -p` would.
std::vector<std::string> outputPaths(const SectionOptions& options, const InputList& inputs) {
  if (options.output == kStandardInput)
    throw CLI::ValidationError("--output",
                               "'-' names no file: give a .png file, or /dev/stdout to write the "
                               "picture to standard output");
  if (!options.output.empty() && options.output.back() == '/' && !isFolder(options.output)) {
    std::error_code error;
    std::filesystem::create_directories(options.output, error);
    if (error) throw std::runtime_error("cannot make the folder '" + options.output + "': " + error.message());
  }
  const bool intoFolder = inputs.size() > 1 || isFolder(options.output);
  if (!intoFolder) {
    if (!hasPngExtension(options.output) && !isStream(options.output))
      throw CLI::ValidationError(
          "--output", "'" + options.output + "' does not end in .png: section pictures are written as PNG" +
                          (std::filesystem::path(options.output).has_extension()
                               ? ""
                               : " (for a folder, write '" + options.output + "/', which is made when missing)"));
    return {options.output};
  }
  if (!isFolder(options.output))
    throw CLI::ValidationError("--output", "with several inputs -o names a folder; '" + options.output +
                                               "' is none (write '" + options.output + "/' to have it made)");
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
          context.writeOut(array.element(jsonEntry(result)));
        else if (options.jsonl)
          context.writeOut(jsonLine(jsonEntry(result)));
        else if (result.ok)
          context.writeOut(formatText(result));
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
                   "The picture for one FILE, or a folder receiving STEM.png for each FILE (made when missing if named "
                   "with a final /)")
      ->required()
      ->type_name("OUT");
  command->add_flag("--rgb", options->rgb, "Write three bytes per pixel instead of four (no alpha)");
  command->add_flag("--y-down", options->yDown,
                    "Write the raster as the library draws it: smallest y in the top row, so y-up data shows "
                    "upside down (signatures do not change)");
  CLI::Option* json = command->add_flag("--json", options->json, "Write the results as one JSON array");
  command->add_flag("--jsonl", options->jsonl, "Write one JSON object a line, as each result is ready")->excludes(json);
  setExamples(*command,
              {
                  "plmimage section beam.wkt -o beam.png         one picture, and whether it is a circle",
                  "plmimage section sections/ -o pictures/       every .wkt, .geojson and .json below sections/",
                  "plmimage section --jsonl --files-from list.txt -o pictures/",
              });
  command->callback([options, &context] { context.setExitCode(runSections(context, *options)); });
}

}  // namespace plm_cli
