// Colour tables from Python: the predefined one, JSON table files read and
// written as the command does, learned records merged in, and learning a
// colour's records from sample crops.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <tuple>
#include <vector>

#include <pybind11/numpy.h>
#include <pybind11/stl.h>

#include "Bindings.h"
#include "BuiltinColourTables.h"
#include "ColourLearning.h"
#include "ColourRecords.h"
#include "ColourTableFile.h"
#include "ColourTableFitting.h"
#include "ImageInput.h"
#include "PathError.h"

namespace plm_python {

namespace py = pybind11;

namespace {

// The toolkit words the failures of reading and writing the file itself so;
// every other fault is one of the table's content.
bool isFileFault(const std::string& error) {
  return error.rfind("cannot read ", 0) == 0 || error.rfind("cannot write ", 0) == 0;
}

ColourRecordTuples loadTable(const py::handle& path) {
  const std::string file = pathBytes(path);
  plm_toolkit::ColourTable table;
  std::string error;
  bool loaded = false;
  {
    py::gil_scoped_release release;
    loaded = plm_toolkit::loadColourTableFile(file, table, error);
  }
  if (!loaded) {
    if (isFileFault(error)) throw PathError(error, file);
    throw std::invalid_argument(error);
  }
  return tuplesOf(table);
}

void saveTable(const py::handle& path, const ColourRecordTuples& records) {
  const std::string file = pathBytes(path);
  std::string error;
  bool saved = false;
  {
    py::gil_scoped_release release;
    saved = plm_toolkit::saveColourTableFile(file, tableOf(records), error);
  }
  if (!saved) throw PathError(error, file);
}

// A table made in Python obeys the rules of a table file, so that what
// save_table writes, the command and load_table read back. Its numbers are
// checked here, since a file cannot hold the ones that are not finite.
void checkTable(const ColourRecordTuples& records) {
  const char* const fields[] = {"centre.h", "centre.s", "centre.v", "width.h", "width.s", "width.v"};
  for (std::size_t i = 0; i < records.size(); ++i) {
    const auto& [name, h, s, v, dh, ds, dv] = records[i];
    const float values[] = {h, s, v, dh, ds, dv};
    for (std::size_t field = 0; field < std::size(values); ++field) {
      if (std::isfinite(values[field])) continue;
      std::string where = "record " + std::to_string(i + 1);
      if (!name.empty()) where += " (\"" + name + "\")";
      throw std::invalid_argument("table: " + where + ", field \"" + fields[field] + "\": is " +
                                  (std::isnan(values[field]) ? "not a number" : "infinite") +
                                  "; it must lie from 0 to 1");
    }
  }
  plm_toolkit::ColourTable table;
  std::string error;
  if (!plm_toolkit::parseColourTable(plm_toolkit::formatColourTable(tableOf(records)), "table", table, error))
    throw std::invalid_argument(error);
}

ColourRecordTuples mergeRecords(const ColourRecordTuples& records, const ColourRecordTuples& learned) {
  plm_toolkit::ColourTable table = tableOf(records);
  std::string error;
  if (!plm_toolkit::mergeColourRecords(table, tableOf(learned), error)) throw std::invalid_argument(error);
  return tuplesOf(table);
}

// The learned records (a box for each stretch of hue, two records for one
// across hue 0) and the toolkit's warning ("" for none).
std::tuple<ColourRecordTuples, std::string> learn(const std::string& name, const std::vector<py::object>& samples) {
  if (name.empty()) throw std::invalid_argument("a colour needs a name");
  if (samples.empty()) throw std::invalid_argument("learning needs at least one sample");
  std::vector<std::unique_ptr<ImageInput>> inputs;
  std::vector<std::string> paths;
  for (const py::object& sample : samples) {
    inputs.push_back(std::make_unique<ImageInput>(sample));
    if (!inputs.back()->isFile()) throw py::type_error("learning reads samples from files: give paths");
    paths.push_back(inputs.back()->path());
  }
  py::gil_scoped_release release;
  // Unreadable samples fail as files, with their reader's reason, before
  // anything is learned; what is left to fail is a sample without pixels.
  for (const auto& input : inputs) {
    input->open();
    input->close();
  }
  const plm_toolkit::LearnedColour learned = plm_toolkit::learnColour(name, paths);
  if (!learned.failures.empty()) throw std::invalid_argument(learned.failures.front());
  if (!learned.learned) throw std::invalid_argument("nothing learned for '" + name + "'");
  return {tuplesOf(learned.records()), learned.warning};
}

std::vector<std::string> overlapped(const ColourRecordTuples& records, const ColourRecordTuples& learned) {
  return plm_toolkit::overlappedNames(tableOf(records), tableOf(learned));
}

ColourRecordTuples builtinTable(const std::string& name) {
  plm_toolkit::ColourTable table;
  if (!plm_toolkit::builtinColourTable(name, table))
    throw std::invalid_argument("no built-in table named '" + name + "': expected 'basic' or 'predefined'");
  return tuplesOf(table);
}

// Colours as an N x 3 uint8 array, one name (and weight) for each.
ColourRecordTuples fitTable(const py::array& colours, const std::vector<std::string>& names,
                            const std::optional<std::vector<double>>& weights, int maxRecords) {
  if (colours.dtype().kind() != 'u' || colours.itemsize() != 1 || colours.ndim() != 2 || colours.shape(1) != 3)
    throw py::type_error("colours must be a numpy uint8 array of shape (N, 3), red, green, blue");
  const auto count = static_cast<std::size_t>(colours.shape(0));
  if (names.size() != count)
    throw std::invalid_argument("names holds " + std::to_string(names.size()) + " names for " + std::to_string(count) +
                                " colours");
  if (weights && weights->size() != count)
    throw std::invalid_argument("weights holds " + std::to_string(weights->size()) + " weights for " +
                                std::to_string(count) + " colours");
  const auto bytes = py::array_t<std::uint8_t, py::array::c_style | py::array::forcecast>::ensure(colours);
  const auto view = bytes.unchecked<2>();
  std::vector<plm_toolkit::LabelledColour> labelled(count);
  for (std::size_t i = 0; i < count; ++i) {
    const auto row = static_cast<py::ssize_t>(i);
    labelled[i] = {{view(row, 0), view(row, 1), view(row, 2)}, names[i], weights ? (*weights)[i] : 1.0};
  }
  plm_toolkit::FittedTable fitted;
  std::string error;
  bool done = false;
  {
    py::gil_scoped_release release;
    done = plm_toolkit::fitColourTable(labelled, maxRecords, fitted, error);
  }
  if (!done) throw std::invalid_argument(error);
  return tuplesOf(fitted.table);
}

}  // namespace

void bindTables(py::module_& module) {
  module.def("predefined_table", [] { return tuplesOf(plm_toolkit::predefinedColourTable()); });
  module.def("load_table", &loadTable, py::arg("path"));
  module.def("save_table", &saveTable, py::arg("path"), py::arg("records"));
  module.def("check_table", &checkTable, py::arg("records"));
  module.def("merge_records", &mergeRecords, py::arg("records"), py::arg("learned"));
  module.def("learn", &learn, py::arg("name"), py::arg("samples"));
  module.def("builtin_table", &builtinTable, py::arg("name"));
  module.def("overlapped_names", &overlapped, py::arg("records"), py::arg("learned"));
  module.def("fit_table", &fitTable, py::arg("colours"), py::arg("names"), py::arg("weights"), py::arg("max_records"));
}

}  // namespace plm_python
