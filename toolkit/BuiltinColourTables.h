// Colour tables that come with the library, chosen by name wherever a table
// file is: "predefined" (the indexer's own 32 boxes) and "basic" (the eleven
// basic colour terms black, white, grey, red, orange, yellow, green, blue,
// purple, pink and brown, fitted to how people name colours by
// scripts/fit-basic-colours.py; boxes that do not overlap).
//
// A table argument that is one of these names, a word without '/' or '.',
// means the built-in table; a file of that name is given as "./basic".
#ifndef PLM_TOOLKIT_BUILTIN_COLOUR_TABLES_H
#define PLM_TOOLKIT_BUILTIN_COLOUR_TABLES_H

#include <string>
#include <vector>

#include "ColourTable.h"

namespace plm_toolkit {

constexpr const char* kBasicTableName = "basic";
constexpr const char* kPredefinedTableName = "predefined";

// The names, for help texts and messages.
std::vector<std::string> builtinColourTableNames();

bool isBuiltinColourTable(const std::string& name);

// The built-in table of that name; false for another name.
[[nodiscard]] bool builtinColourTable(const std::string& name, ColourTable& table);

// A built-in table by name, else the table file at `nameOrPath`.
[[nodiscard]] bool loadNamedColourTable(const std::string& nameOrPath, ColourTable& table, std::string& error);

}  // namespace plm_toolkit

#endif
