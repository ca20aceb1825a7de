// Trap rules written the way a person names inks: "PANTONE 185 C>Spot Varnish".
#pragma once

#include <string>
#include <string_view>

#include "inktrap/inktrap.h"
#include "io/separated_image.h"

namespace inktrap::cli {

// An ink of `image`: its channel index, or its ink name from the file (ignoring case), or cyan, magenta,
// yellow, black for channels 0 to 3; "process" for the process inks together (-1) and "spots" for
// every spot ink (-2). Throws a usage CliError that starts with `origin`.
int32_t ResolveInk(std::string_view text, const host::SeparatedImage& image, const std::string& origin);

// "A>B": A spreads into B; "A<B": B spreads into A; "A<>B": both. Spaces around the inks are ignored.
InkRule ParseInkRule(std::string_view text, const host::SeparatedImage& image, const std::string& origin);

}  // namespace inktrap::cli
