// Trap rules written the way a person names inks: "PANTONE 185 C>Spot Varnish".
#pragma once

#include <string>
#include <string_view>

#include "cli_error.h"
#include "inktrap/inktrap.h"
#include "io/separated_image.h"

namespace inktrap::cli {

// A rule or option names an ink that the image does not have: on a page of a longer document that is no
// mistake, since other pages may have it.
class UnknownInkError : public CliError {
 public:
  explicit UnknownInkError(const std::string& message) : CliError(kExitUsageError, message) {}
};

// An ink of `image`: its channel index, or its ink name from the file (ignoring case), or cyan, magenta,
// yellow, black for channels 0 to 3; "process" for the process inks together (-1) and "spots" for
// every spot ink (-2). Throws UnknownInkError for a name or index the image does not have, a usage CliError
// for anything else; both start with `origin`.
int32_t ResolveInk(std::string_view text, const host::SeparatedImage& image, const std::string& origin);

// "A>B": A spreads into B; "A<B": B spreads into A; "A<>B": both. Spaces around the inks are ignored.
InkRule ParseInkRule(std::string_view text, const host::SeparatedImage& image, const std::string& origin);

}  // namespace inktrap::cli
