// Console messages of the colour indexer, printed verbatim.
#ifndef PLM_COLOUR_COLOUR_MESSAGES_H
#define PLM_COLOUR_COLOUR_MESSAGES_H

namespace plm_colour {

constexpr const char* kMessageNoPredefinedColours = "No predefined colors!\n";
constexpr const char* kMessageCannotReadImage = "Error: impossible to read the image!\n";

}  // namespace plm_colour

#endif
