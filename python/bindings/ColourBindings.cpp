// main_colours, colour_counts and learn: the indexer on one image at a time,
// with the GIL released while pixels are decoded and counted.
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "ImageInput.h"
#include "PLMImageIndexing.h"
#include "PathError.h"

namespace plm_python {

namespace py = pybind11;

namespace {

constexpr int kRunSucceeded = 0;
constexpr const char* kCannotIndexReason = "not an RGB image below 2 GiB of pixels";
constexpr const char* kOnlyBackground = "first";

using MainColours = std::vector<std::pair<std::string, std::optional<int>>>;
using ColourCounts = std::vector<std::pair<std::string, int>>;

void checkBackground(const std::string& background) {
  if (background != kOnlyBackground)
    throw std::invalid_argument("unknown background mode '" + background + "': expected 'first'");
}

// Runs a fresh indexer over the image; throws with the command's message.
void indexImage(ImageInput& input, PLMImageIndexing& indexer) {
  VyxPixelImage& pixels = input.open();
  if (indexer.runColorIndexing(&pixels) != kRunSucceeded) input.fail(kCannotIndexReason);
}

MainColours mainColoursOf(const PLMImageIndexing& indexer) {
  VyxListValVyxUnicodeString names;
  VyxListValVyxUnicodeString percentages;
  indexer.getMainColors(names, percentages);
  MainColours colours;
  for (int i = 0; i < names.Size(); ++i) {
    // Only "unknown" comes without a percentage, and it comes last.
    std::optional<int> percent;
    if (i < percentages.Size()) percent = std::stoi(percentages[i].ConvertToChar());
    colours.emplace_back(names[i].ConvertToChar(), percent);
  }
  return colours;
}

// Every name of the table once, in table order (by count after a run); the
// first record of a name holds the name's total.
ColourCounts countsOf(PLMImageIndexing& indexer) {
  int recordCount = 0;
  const PLMReferenceColor* records = indexer.getColorArray(recordCount);
  ColourCounts counts;
  for (int i = 0; i < recordCount; ++i) {
    const std::string name = records[i].Name.ConvertToChar();
    bool seen = false;
    for (const auto& earlier : counts) seen = seen || earlier.first == name;
    if (seen) continue;
    int count = 0;
    int processed = 0;
    int pixels = 0;
    indexer.getStatForColor(records[i].Name, count, processed, pixels);
    counts.emplace_back(name, count);
  }
  return counts;
}

MainColours mainColours(const py::handle& image, const std::string& background) {
  checkBackground(background);
  ImageInput input(image);
  py::gil_scoped_release release;
  PLMImageIndexing indexer;
  indexImage(input, indexer);
  return mainColoursOf(indexer);
}

py::dict colourCounts(const py::handle& image, const std::string& background) {
  checkBackground(background);
  ImageInput input(image);
  ColourCounts counts;
  {
    py::gil_scoped_release release;
    PLMImageIndexing indexer;
    indexImage(input, indexer);
    counts = countsOf(indexer);
  }
  py::dict result;
  for (const auto& [name, count] : counts) result[py::str(name)] = count;
  return result;
}

const PLMReferenceColor* firstRecordNamed(PLMImageIndexing& indexer, const std::string& name) {
  int count = 0;
  const PLMReferenceColor* records = indexer.getColorArray(count);
  for (int i = 0; i < count; ++i)
    if (records[i].Name == name.c_str()) return &records[i];
  return nullptr;
}

// The learned record as the keyword arguments of plmimage.ColourRecord.
py::dict learn(const std::string& name, const std::vector<py::object>& samples) {
  if (samples.empty()) throw std::invalid_argument("learn needs at least one sample");
  std::vector<std::unique_ptr<ImageInput>> inputs;
  for (const py::object& sample : samples) {
    inputs.push_back(std::make_unique<ImageInput>(sample));
    if (!inputs.back()->isFile()) throw py::type_error("learning reads samples from files: give paths");
  }
  PLMImageIndexing indexer;
  if (!firstRecordNamed(indexer, name)) throw std::invalid_argument("no colour named '" + name + "'");
  {
    py::gil_scoped_release release;
    const VyxUnicodeString colourName(name.c_str());
    // The library would only print a bare message for an unreadable sample;
    // opening each first gives the reason, before anything is learned.
    for (const auto& input : inputs) {
      input->open();
      input->close();
    }
    for (const auto& input : inputs) indexer.getHSVThreshold(colourName, VyxUnicodeString(input->path().c_str()));
  }
  const PLMReferenceColor& record = *firstRecordNamed(indexer, name);
  return py::dict(py::arg("name") = name, py::arg("h") = record.H, py::arg("s") = record.S,
                  py::arg("v") = record.V, py::arg("dh") = record.dH, py::arg("ds") = record.dS,
                  py::arg("dv") = record.dV, py::arg("r") = record.R, py::arg("g") = record.G,
                  py::arg("b") = record.B);
}

}  // namespace

void bindColours(py::module_& module) {
  module.def("main_colours", &mainColours, py::arg("image"), py::arg("background") = kOnlyBackground);
  module.def("colour_counts", &colourCounts, py::arg("image"), py::arg("background") = kOnlyBackground);
  module.def("learn", &learn, py::arg("name"), py::arg("samples"));
}

}  // namespace plm_python
