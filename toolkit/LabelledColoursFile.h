// Labelled colours in CSV files, one colour a line: "r,g,b,name" or
// "r,g,b,name,weight", red, green and blue as bytes (0 to 255), the weight
// a positive number (1 when left out). A first line "r,g,b,name" or
// "r,g,b,name,weight" is a header; blank lines and lines starting with '#'
// are skipped. A name holds no comma; spaces around fields are dropped.
#ifndef PLM_TOOLKIT_LABELLED_COLOURS_FILE_H
#define PLM_TOOLKIT_LABELLED_COLOURS_FILE_H

#include <string>
#include <vector>

#include "ColourTableFitting.h"

namespace plm_toolkit {

// More lines than this are refused rather than held in memory.
constexpr size_t kMaxLabelledColours = 5000000;

// On failure `error` names the line and the fault, and `colours` is unchanged.
[[nodiscard]] bool parseLabelledColours(const std::string& text, const std::string& source,
                                        std::vector<LabelledColour>& colours, std::string& error);
[[nodiscard]] bool loadLabelledColoursFile(const std::string& path, std::vector<LabelledColour>& colours,
                                           std::string& error);

}  // namespace plm_toolkit

#endif
