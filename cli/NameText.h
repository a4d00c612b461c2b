// File names as the outputs show them. A name is bytes: it may hold a
// newline (which would forge a line of the results), terminal escapes, or
// bytes that are no UTF-8 at all.
//
// - Text output quotes a name that is not printable UTF-8 (or starts with
//   a double quote) as git does: in double quotes, with \n, \t, \r, \\,
//   \" and \ooo (octal) for the other control characters and the stray
//   bytes ("a\nb.png" for a name holding a newline). --null (-0) gives the
//   names as they are instead.
// - Messages on standard error escape the same characters in place.
// - JSON carries names exactly: a byte that is no part of valid UTF-8 is
//   written as the escape of U+DC80 + the byte ("\udcff" for 0xFF), the
//   form Python's surrogateescape gives and takes (os.fsencode turns it back
//   into the byte); every other character is written as JSON writes it.
#ifndef PLM_CLI_NAME_TEXT_H
#define PLM_CLI_NAME_TEXT_H

#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace plm_cli {

// The length of the valid UTF-8 sequence at `text[at]` (1 to 4), or 0 when
// the byte there starts none (stray, overlong, a surrogate, past U+10FFFF).
std::size_t validUtf8Length(const std::string& text, std::size_t at);

// `name` as it is when it is plain printable UTF-8 not starting with a
// double quote, else quoted and escaped as above.
std::string displayName(const std::string& name);

// `text` with control characters, backslashes before them and stray bytes
// escaped in place, no quotes added: for messages.
std::string escapedControls(const std::string& text);

// `value` dumped as JSON with its strings' stray bytes as \udcXX escapes.
std::string losslessJsonDump(const nlohmann::ordered_json& value, int indent);

// --null (-0), an option of the whole program: lists of files are read
// NUL-separated, and text output gives each name as it is, the line break
// after it a NUL.
void setNulSeparatedNames(bool on);
bool nulSeparatedNames();

// A name that ends a line of text output, with that line's end.
std::string nameLine(const std::string& name);

}  // namespace plm_cli

#endif
