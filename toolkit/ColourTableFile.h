// Colour tables in files: JSON, read with every fault named by its record and
// field, written whole or not at all.
//
//   {
//     "description": "optional text",
//     "colours": [
//       {"name": "red", "centre": {"h": 0.021, "s": 0.575, "v": 0.6},
//                       "width":  {"h": 0.042, "s": 0.85,  "v": 0.8}},
//       ...
//     ]
//   }
//
// The format is described for users in the project README ("Colour tables").
#ifndef PLM_TOOLKIT_COLOUR_TABLE_FILE_H
#define PLM_TOOLKIT_COLOUR_TABLE_FILE_H

#include <string>
#include <vector>

#include "ColourTable.h"

namespace plm_toolkit {

// Reads a table from JSON text; `source` names it in messages ("table
// 'x.json'"). On failure `error` holds one line and `table` is unchanged.
[[nodiscard]] bool parseColourTable(const std::string& text, const std::string& source, ColourTable& table,
                                    std::string& error);
[[nodiscard]] bool loadColourTableFile(const std::string& path, ColourTable& table, std::string& error);

// The JSON text of a table, one record per line. Every number is the
// shortest decimal that reads back as the same float, so a table written and
// read again indexes exactly as before.
std::string formatColourTable(const ColourTable& table);

// Writes beside the target and renames over it: a failed save leaves the
// file as it was.
[[nodiscard]] bool saveColourTableFile(const std::string& path, const ColourTable& table, std::string& error);

// Puts `boxes` (records of one name) in the place of the records of that
// name (where the first of them stood; the others go), or at the end when
// there is none. False, with nothing changed, when the table would outgrow
// an indexer.
[[nodiscard]] bool mergeColourRecords(ColourTable& table, const std::vector<ColourBox>& boxes, std::string& error);

}  // namespace plm_toolkit

#endif
