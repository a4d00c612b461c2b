// `plmimage section`: renders section polygons (WKT or GeoJSON files) as
// 200 x 200 PNG pictures, material black on white, and tells whether each
// outline is a circle: by the circle fit (PLMCircleFit.h) unless the
// library's own rule is asked for. The renderer (SectionRenderer.h) does
// each input; the command reads its options, names the outputs and prints.
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <CLI/CLI.hpp>
#include <nlohmann/json.hpp>

#include "CommandContext.h"
#include "CommandHelp.h"
#include "Commands.h"
#include "InputFiles.h"
#include "JsonOutput.h"
#include "NameText.h"
#include "ParallelMap.h"
#include "SectionRenderer.h"

namespace plm_cli {

namespace {

using plm_toolkit::checkSectionTextSize;
using plm_toolkit::CircleAnswer;
using plm_toolkit::isCircleTolerance;
using plm_toolkit::kDefaultCircleTolerancePercent;
using plm_toolkit::kDefaultMaxSectionVertices;
using plm_toolkit::kFitCircleRule;
using plm_toolkit::kLargestMaxSectionVertices;
using plm_toolkit::kLetterCircleRule;
using plm_toolkit::kPictureExtension;
using plm_toolkit::kSectionBytesPerVertex;
using plm_toolkit::Outcome;
using plm_toolkit::RingCircle;
using plm_toolkit::SectionRenderer;
using plm_toolkit::SectionRendering;
using plm_toolkit::SectionRenderOptions;
using plm_toolkit::Status;
using plm_toolkit::withLimitSetting;

// Names the picture of standard input when -o is a folder, where other inputs lend their own stem.
constexpr const char* kStandardInputStem = "stdin";

// Both registers the option and goes into the renderer's limits as their setting, so the two
// cannot drift apart.
constexpr const char* kMaxVerticesOption = "--max-vertices";
// A share of the radius, not a length: for a radius of 500, a coordinate up to 5e-7 either side of
// 0 prints as 0.
constexpr double kCentreRounding = 1e-9;

// The parser writes straight into these members, so the initial values are the defaults of options
// left out.
struct SectionOptions {
  InputSources sources;
  std::string output;
  bool rgb = false;
  bool yDown = false;
  bool json = false;
  bool jsonl = false;
  std::string circleRule = kFitCircleRule;
  double circleTolerancePercent = kDefaultCircleTolerancePercent;
  bool holes = false;
  unsigned long long maxVertices = kDefaultMaxSectionVertices;

  // The option's check admits just the two rule names, so whatever is not the letter rule is the
  // fit rule.
  bool letterRule() const { return circleRule == kLetterCircleRule; }
};

// Carries one input's outcome from the thread that worked on it to the thread that prints. While
// ok is false, outline and rings hold nothing worth printing.
struct SectionResult {
  std::string input;
  std::string output;
  bool ok = false;
  std::string error;  // one line, when !ok
  // Argument-dependent lookup picks this over the template that answers false. It goes by the text
  // of the error, so a reason must arrive there unaltered, or an input short of memory is not
  // worked on again.
  friend bool ranOutOfMemory(const SectionResult& result) { return !result.ok && isOutOfMemoryReason(result.error); }
  CircleAnswer outline;
  std::vector<RingCircle> rings;  // with --holes
};

// The options parsed and checked, as the renderer takes them.
SectionRenderOptions renderOptions(const SectionOptions& options) {
  SectionRenderOptions render;
  render.yDown = options.yDown;
  render.rgb = options.rgb;
  render.circles.letter = options.letterRule();
  render.circles.tolerancePercent = options.circleTolerancePercent;
  render.everyRing = options.holes;
  render.limits.maxVertices = options.maxVertices;
  render.limits.setting = kMaxVerticesOption;
  return render;
}

// Only puts the input's name before the reason, as in "beam.wkt: out of memory". The output stays
// empty; a caller that knows it fills it in.
SectionResult failedSection(const std::string& input, const std::string& reason) {
  SectionResult result;
  result.input = input;
  result.error = input + ": " + reason;
  return result;
}

// The renderer reads files itself; standard input is the command's.
Outcome<SectionRendering> renderInput(SectionRenderer& renderer, const std::string& input, const std::string& output) {
  // A path goes to the renderer unopened; the rest of this function is for standard input alone.
  if (input != kStandardInput) return renderer.renderFile(input, output);
  // WKT and GeoJSON may start with anything.
  const plm_toolkit::SectionLimits& limits = renderer.options().limits;
  const StandardInputRules rules = {limits.maxTextBytes(), nullptr, 0, nullptr};
  const std::vector<unsigned char>* bytes = nullptr;
  std::string error;
  if (!StandardInput::read(rules, bytes, error))
    return Outcome<SectionRendering>::failure(input + ": " + withLimitSetting(error, limits));
  // The bytes are held to the section limits before they are copied into a string for the
  // renderer.
  const Status size = checkSectionTextSize(bytes->size(), limits);
  if (!size) return Outcome<SectionRendering>::failure(input + ": " + size.error());
  return renderer.renderText(std::string(bytes->begin(), bytes->end()), input, output);
}

// One is built for each thread, with a renderer of its own. The inputs and outputs are shared
// between the threads, which only read them, and both must outlive the worker since it keeps bare
// pointers.
class SectionWorker {
 public:
  SectionWorker(const SectionOptions& options, const InputList& inputs, const std::vector<std::string>& outputs)
      : _inputs(&inputs), _outputs(&outputs), _renderer(renderOptions(options)) {}
  // An expected failure comes back as a result with ok false. An exception may leave this call:
  // parallelMap catches it and has its failure callback make the result.
  SectionResult operator()(size_t index) {
    const std::string& input = _inputs->path(index);
    // An input already known to be bad while the list was expanded is answered with that reason
    // and not rendered. Its entry in the outputs is empty, so it must not get as far as the
    // renderer.
    if (const std::string* why = _inputs->problem(index)) {
      SectionResult failed = failedSection(input, *why);
      // For a list that failed, the reason replaces the whole error, without the input's name in
      // front.
      if (_inputs->isFailedList(index)) failed.error = *why;
      return failed;
    }
    SectionResult result;
    result.input = input;
    result.output = (*_outputs)[index];
    Outcome<SectionRendering> rendered = renderInput(_renderer, input, result.output);
    if (!rendered) {
      // Taken as it stands: renderInput has already put the input's name before the errors it
      // makes itself.
      result.error = rendered.error();
      return result;
    }
    // Set only once rendering has succeeded, since the printing code trusts outline and output
    // whenever ok is true.
    result.ok = true;
    result.outline = rendered.value().outline;
    result.rings = std::move(rendered.value().rings);
    return result;
  }

 private:
  const InputList* _inputs;
  const std::vector<std::string>* _outputs;
  SectionRenderer _renderer;
};

// Six significant digits without trailing zeros: 12.50 gives "12.5" and 1234567 gives
// "1.23457e+06". For text output only; JSON takes the doubles themselves.
std::string formatNumber(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.6g", value);
  return text;
}

// "fit 3%" or "letter": the rule that answered.
std::string ruleText(const SectionOptions& options) {
  if (options.letterRule()) return kLetterCircleRule;
  return std::string(kFitCircleRule) + " " + formatNumber(options.circleTolerancePercent) + "%";
}

// A centre coordinate within a billionth of the radius of 0 is the fit's
// rounding (a circle drawn around the origin gives some 1e-16 times its
// size): it reads 0. JSON keeps the number as computed.
std::string formatCoordinate(double value, double radius) {
  return formatNumber(std::fabs(value) <= radius * kCentreRounding ? 0.0 : value);
}

// Centre and radius are read only after the circle test, as they mean nothing for other outlines.
// A circle reads like "circle, centre (0, 0), radius 2.5".
std::string answerText(const CircleAnswer& answer) {
  if (!answer.circle) return "not a circle";
  return "circle, centre (" + formatCoordinate(answer.centreX, answer.radius) + ", " +
         formatCoordinate(answer.centreY, answer.radius) + "), radius " + formatNumber(answer.radius);
}

// One line for the input and, below it, an indented line for each ring. Call it for results that
// are ok; a failed one would read as "not a circle".
std::string formatText(const SectionOptions& options, const SectionResult& result) {
  std::string text = displayName(result.input) + " -> " + displayName(result.output) + ": " +
                     answerText(result.outline) + " [" + ruleText(options) + "]\n";
  for (const RingCircle& ring : result.rings) {
    // Rings are numbered from 1 within a face, and the first is its outline; any higher number is
    // printed as a hole.
    text += "  face " + std::to_string(ring.face) + " ring " + std::to_string(ring.ring) +
            (ring.ring == 1 ? " (outline): " : " (hole): ") + answerText(ring.answer);
    if (ring.answer.circle) text += ", diameter " + formatNumber(2.0 * ring.answer.radius);
    text += "\n";
  }
  return text;
}

// Writes the same three keys whether or not there is a circle, with null where there is no value,
// so that a reader of the JSON can rely on them being there.
void addAnswer(nlohmann::ordered_json& entry, const CircleAnswer& answer) {
  entry["circle"] = answer.circle;
  if (answer.circle) {
    // Each inner pair starts with a string, so the JSON library builds an object with x and y here
    // and not an array of arrays.
    entry["centre"] = {{"x", answer.centreX}, {"y", answer.centreY}};
    entry["radius"] = answer.radius;
  } else {
    entry["centre"] = nullptr;
    entry["radius"] = nullptr;
  }
}

// The ordered JSON type keeps keys in the order they are first assigned, so moving these lines
// changes the printed order.
nlohmann::ordered_json jsonEntry(const SectionOptions& options, const SectionResult& result) {
  nlohmann::ordered_json entry;
  entry["file"] = result.input;
  // A failed input has just "file" and "error"; a reader tells the two kinds of entry apart by the
  // "error" key.
  if (!result.ok) {
    entry["error"] = result.error;
    return entry;
  }
  entry["output"] = result.output;
  addAnswer(entry, result.outline);
  entry["circle_rule"] = options.letterRule() ? kLetterCircleRule : kFitCircleRule;
  if (options.letterRule())
    entry["circle_tolerance"] = nullptr;
  else
    entry["circle_tolerance"] = options.circleTolerancePercent;
  // The "rings" key depends on the option and not on the result: with --holes it is there even
  // when the array is empty, without it the key is missing.
  if (!options.holes) return entry;
  nlohmann::ordered_json rings = nlohmann::ordered_json::array();
  for (const RingCircle& ring : result.rings) {
    nlohmann::ordered_json item;
    item["face"] = ring.face;
    item["ring"] = ring.ring;
    item["hole"] = ring.hole();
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

// The overload with an error code does not throw for a path that is missing or cannot be examined;
// such a path simply counts as no folder.
bool isFolder(const std::string& path) {
  std::error_code ignored;
  return std::filesystem::is_directory(path, ignored);
}

// One input and -o naming no folder: -o is the picture, and the pictures are
// PNG whatever the name says, so a file's name must say PNG. Otherwise -o is a
// folder and each picture is named after its input; one named with a final
// slash is made when missing, as `mkdir -p` would.
std::vector<std::string> outputPaths(const SectionOptions& options, const InputList& inputs) {
  // Comes first, so that a refused name has not caused any folder to be made.
  if (options.output == kStandardInput)
    throw CLI::ValidationError("--output",
                               "'-' names no file: give a .png file, or /dev/stdout to write the "
                               "picture to standard output");
  // Has to run before the folder tests below: once "pictures/" is made, isFolder answers true and
  // a single input is written into it rather than taken as a bad picture name.
  if (!options.output.empty() && options.output.back() == '/' && !isFolder(options.output)) {
    std::error_code error;
    std::filesystem::create_directories(options.output, error);
    if (error) throw std::runtime_error("cannot make the folder '" + options.output + "': " + error.message());
  }
  // One input with "beam.png" writes that file; one input with an existing folder writes into the
  // folder; two inputs need a folder whatever the name looks like.
  const bool intoFolder = inputs.size() > 1 || isFolder(options.output);
  if (!intoFolder) {
    if (!plm_toolkit::isPictureName(options.output))
      throw CLI::ValidationError(
          "--output", "'" + options.output + "' does not end in .png: section pictures are written as PNG" +
                          (std::filesystem::path(options.output).has_extension()
                               ? ""
                               : " (for a folder, write '" + options.output + "/', which is made when missing)"));
    return {options.output};
  }
  // Reached without a folder only when there are several inputs, which is why the message speaks
  // of them.
  if (!isFolder(options.output))
    throw CLI::ValidationError("--output", "with several inputs -o names a folder; '" + options.output +
                                               "' is none (write '" + options.output + "/' to have it made)");
  std::vector<std::string> outputs;
  // Maps each picture to the input that claimed it, so that a clash can be reported with both
  // names.
  std::map<std::string, std::string> inputOfOutput;
  for (size_t i = 0; i < inputs.size(); ++i) {
    const std::string& input = inputs.path(i);
    // The empty name keeps outputs in step with inputs, as workers look both up by the same index.
    // It also keeps a bad input from clashing with a good one.
    if (inputs.problem(i)) {
      outputs.emplace_back();
      continue;
    }
    // Only the last extension and the folders are dropped: "sections/beam.v2.wkt" with -o pictures
    // becomes "pictures/beam.v2.png".
    const std::filesystem::path stem =
        input == kStandardInput ? std::filesystem::path(kStandardInputStem) : std::filesystem::path(input).stem();
    const std::string output = (std::filesystem::path(options.output) / stem).string() + kPictureExtension;
    const auto earlier = inputOfOutput.emplace(output, input);
    // emplace leaves an existing entry alone, so earlier.first->second is the input that came
    // first. For example, a/beam.wkt and b/beam.geojson both lead to beam.png and are refused
    // here, before anything is rendered.
    if (!earlier.second)
      throw CLI::ValidationError("--output", "'" + earlier.first->second + "' and '" + input + "' would both be " +
                                                 "written to '" + output + "'");
    outputs.push_back(output);
  }
  return outputs;
}

// Usage errors are thrown while the inputs and outputs are being settled, ahead of the first
// rendering. After that a bad input costs only its own picture, and the batch goes on.
int runSections(const CommandContext& context, const SectionOptions& options) {
  // FILE cannot be marked as required with the parser, because --files-from alone is enough; the
  // same error is raised here when both are missing.
  if (options.sources.arguments.empty() && options.sources.filesFrom.empty()) throw CLI::RequiredError("FILE");
  const InputList inputs = expandInputs(options.sources, InputKind::kSectionText);
  const std::vector<std::string> outputs = outputPaths(options, inputs);
  // Needs no lock: it is written only in the result callback, which runs on this thread.
  bool anyFailed = false;
  JsonArrayText array;
  MapPlan plan;
  // Larger files start first, while results are still printed in input order. The plan's memory
  // estimate stays null, so inputs start whatever they hold.
  plan.weight = [&](size_t index) { return fileWeight(inputs.path(index)); };
  parallelMap(
      context, inputs.size(), plan, [&] { return SectionWorker(options, inputs, outputs); },
      [&](size_t index, const std::string& reason) {
        // Stands in for an input whose work threw, and may run on a worker thread, so it only
        // reads the shared lists.
        SectionResult result = failedSection(inputs.path(index), reason);
        result.output = outputs[index];
        return result;
      },
      [&](size_t, SectionResult&& result) {
        // A failure is reported through the context in every format and also gets a JSON entry, so
        // JSON output covers each input; plain text has lines for the good ones only.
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
  // Must follow parallelMap, which returns after the last element has been written.
  if (options.json) context.writeOut(array.end());
  // One failed input is enough to change the exit code, even though the other pictures were
  // written.
  return anyFailed ? kExitInputFailed : kExitOk;
}

}  // namespace

// The parser keeps references to the option members and the callback keeps a shared pointer to
// them, so they live on after this function returns. The context is held by reference and must
// outlive the parsing.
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
  // The pointer is kept so that --jsonl can exclude it; giving both is refused by the parser, and
  // runSections may test them one after the other.
  CLI::Option* json = command->add_flag("--json", options->json, "Write the results as one JSON array");
  command->add_flag("--jsonl", options->jsonl, "Write one JSON object a line, as each result is ready")->excludes(json);
  command
      ->add_option("--circle-rule", options->circleRule,
                   "How circles are told: 'fit' (default), the circle fitted to the whole outline with every vertex "
                   "and edge midpoint within the tolerance of its radius; or 'letter', the library's isItACircle")
      ->check(CLI::IsMember({kFitCircleRule, kLetterCircleRule}))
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
            // An empty string is the parser's sign that a value is accepted; any other text is the
            // error shown.
            if (isCircleTolerance(percent)) return std::string();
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
  // Runs during parsing, once the options are filled in. It has no return value, so the exit code
  // travels through the context.
  command->callback([options, &context] { context.setExitCode(runSections(context, *options)); });
}

}  // namespace plm_cli
