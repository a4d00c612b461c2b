// One main colour of an image as every output carries it, from the analyser
// to the command's text, JSON, CSV and report, the catalogue and Python: the
// colour name, its share of the counted pixels in whole percent, and the
// swatch that shows it. The library hands shares over as text; they are read
// once, here, and written back as the same text wherever an output prints
// them.
//
//   const Outcome<int> share = shareOfText("93");  // 93
//   shareText(MainColour{"red", 93, {}}.percent)    // "93"
//   shareText(MainColour{"unknown", {}, {}}.percent)  // ""
#ifndef PLM_TOOLKIT_MAIN_COLOUR_H
#define PLM_TOOLKIT_MAIN_COLOUR_H

#include <optional>
#include <string>

#include "Outcome.h"
#include "Rgb8.h"

namespace plm_toolkit {

struct MainColour {
  std::string name;
  std::optional<int> percent{};  // none for "unknown", the one name without a share
  std::optional<Rgb8> swatch{};  // the centre of the name's representative box; none without a share
};

// A share is a whole percentage from 0 to 100.
constexpr int kMaxSharePercent = 100;

// The share the library writes as `text` ("%d" of a whole percentage), or
// why it is none: anything but plain digits of 0 to 100 is refused, so that
// a share read here prints back as the very text it came from.
[[nodiscard]] Outcome<int> shareOfText(const std::string& text);

// The share as the outputs print it: the library's digits, or nothing for a
// colour without a share.
[[nodiscard]] std::string shareText(const std::optional<int>& percent);

}  // namespace plm_toolkit

#endif
