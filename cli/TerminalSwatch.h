// A patch of colour at the start of a line, for people reading results on a
// terminal: two spaces with a 24-bit ANSI background.
#ifndef PLM_CLI_TERMINAL_SWATCH_H
#define PLM_CLI_TERMINAL_SWATCH_H

#include <cstdio>
#include <string>

namespace plm_cli {

// Only for a terminal, and not when NO_COLOR is set to anything but "" or
// TERM is "dumb" (--color=auto; CommandContext::swatchesWanted applies --color).
bool swatchesWanted(std::FILE* stream);

// "\x1b[48;2;R;G;Bm  \x1b[0m " (the patch and a space).
std::string terminalSwatch(unsigned char r, unsigned char g, unsigned char b);

}  // namespace plm_cli

#endif
