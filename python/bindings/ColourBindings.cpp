// main_colours and colour_counts: the toolkit's analysis of one image (the
// background pre-pass, then the library's run on the chosen table), as the
// command makes it, with the GIL released while pixels are decoded and counted.
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <pybind11/stl.h>

#include "Bindings.h"
#include "ColourAnalyser.h"
#include "ColourArguments.h"
#include "ColourRecords.h"
#include "ImageInput.h"
#include "PathError.h"

namespace plm_python {

namespace py = pybind11;

namespace {

using MainColours = std::vector<std::pair<std::string, std::optional<int>>>;
using ColourCounts = std::vector<std::pair<std::string, int>>;

// Throws with the command's message when the image cannot be analysed.
plm_toolkit::ColourAnalysis analyse(plm_toolkit::ColourAnalyser& analyser, const ImageInput& input) {
  if (input.isFile()) {
    plm_toolkit::ColourAnalysis result = analyser.analyseFile(input.path());
    if (!result.ok) throw PathError(result.error, input.path());
    return result;
  }
  const ImageInput::ArrayPixels& array = input.array();
  plm_toolkit::ColourAnalysis result = analyser.analysePixels(array.pixels, array.width, array.height, array.channels);
  if (!result.ok) throw std::invalid_argument("cannot read the image array: " + result.error);
  return result;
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
    if (!seen) counts.emplace_back(name, records[i].Count);
  }
  return counts;
}

MainColours mainColours(const py::handle& image, const std::string& background, int tolerance,
                        const std::optional<ColourRecordTuples>& table) {
  plm_toolkit::ColourAnalyser analyser = analyserFor(background, tolerance, table);
  const ImageInput input(image);
  py::gil_scoped_release release;
  MainColours colours;
  for (const plm_toolkit::MainColour& colour : analyse(analyser, input).colours)
    colours.emplace_back(colour.name, colour.percent);
  return colours;
}

py::dict colourCounts(const py::handle& image, const std::string& background, int tolerance,
                      const std::optional<ColourRecordTuples>& table) {
  plm_toolkit::ColourAnalyser analyser = analyserFor(background, tolerance, table);
  const ImageInput input(image);
  ColourCounts counts;
  {
    py::gil_scoped_release release;
    analyse(analyser, input);
    counts = countsOf(analyser.lastIndexer());
  }
  py::dict result;
  for (const auto& [name, count] : counts) result[py::str(name)] = count;
  return result;
}

}  // namespace

void bindColours(py::module_& module) {
  module.def("main_colours", &mainColours, py::arg("image"), py::arg("background"), py::arg("tolerance"),
             py::arg("table"));
  module.def("colour_counts", &colourCounts, py::arg("image"), py::arg("background"), py::arg("tolerance"),
             py::arg("table"));
  module.attr("default_tolerance") = plm_toolkit::kDefaultBorderTolerance;
}

}  // namespace plm_python
