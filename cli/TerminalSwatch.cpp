/*
 * Decides whether a stream gets colour patches, and builds the escape sequence for one.
 */
#include "TerminalSwatch.h"

#include <unistd.h>

#include <cstdlib>

namespace plm_cli {

bool swatchesWanted(std::FILE* stream) {
  const char* noColour = std::getenv("NO_COLOR");
  if (noColour && *noColour) return false;
  // A terminal that says it shows no escape sequences.
  const char* terminal = std::getenv("TERM");
  if (terminal && std::string(terminal) == "dumb") return false;
  // Output redirected to a file or a pipe is no terminal and gets no swatches.
  return ::isatty(::fileno(stream)) == 1;
}

std::string terminalSwatch(unsigned char r, unsigned char g, unsigned char b) {
  // to_string widens each unsigned char to int, so 255 is written as the digits 255, not as a
  // character.
  return "\x1b[48;2;" + std::to_string(r) + ";" + std::to_string(g) + ";" + std::to_string(b) + "m  \x1b[0m ";
}

}  // namespace plm_cli
