// Colour tables between Python and the toolkit: a record travels as the
// tuple (name, h, s, v, dh, ds, dv), which the package turns into
// plmimage.ColourRecord. Floats are the toolkit's, so a table read back from
// Python indexes exactly as before.
#ifndef PLM_PYTHON_COLOUR_RECORDS_H
#define PLM_PYTHON_COLOUR_RECORDS_H

#include <string>
#include <tuple>
#include <vector>

#include "ColourTable.h"

namespace plm_python {

using ColourRecordTuple = std::tuple<std::string, float, float, float, float, float, float>;
using ColourRecordTuples = std::vector<ColourRecordTuple>;

inline ColourRecordTuple tupleOf(const plm_toolkit::ColourBox& box) {
  return {box.name, box.h, box.s, box.v, box.dh, box.ds, box.dv};
}

inline ColourRecordTuples tuplesOf(const plm_toolkit::ColourTable& table) {
  ColourRecordTuples records;
  for (const plm_toolkit::ColourBox& box : table) records.push_back(tupleOf(box));
  return records;
}

inline plm_toolkit::ColourBox boxOf(const ColourRecordTuple& record) {
  const auto& [name, h, s, v, dh, ds, dv] = record;
  return {name, h, s, v, dh, ds, dv};
}

inline plm_toolkit::ColourTable tableOf(const ColourRecordTuples& records) {
  plm_toolkit::ColourTable table;
  for (const ColourRecordTuple& record : records) table.push_back(boxOf(record));
  return table;
}

}  // namespace plm_python

#endif
