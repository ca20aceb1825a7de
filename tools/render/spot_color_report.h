// The spot inks' CMYK equivalents that Ghostscript prints with -dPrintSpotCMYK, one line per ink and page:
//   %%SeparationColor: "PANTONE 185 C" 100% ink = 0 29811 24897 1966 CMYK
// with the amounts on a scale of 0 to 32760.
#pragma once

#include <map>
#include <string>
#include <string_view>

#include "io/separated_image.h"

namespace inktrap::render {

// Every ink reported in `output`, what Ghostscript printed, which may hold other lines too. The
// reports are not grouped by page, so an ink reported again keeps its first equivalent: one ink, one
// colour throughout the document. Names are taken as printed, quotes in them included; lines that do not
// parse are skipped, and so is a name with a line break in it, as its report cannot be told from them.
std::map<std::string, host::CmykEquivalent> ParseSpotEquivalents(std::string_view output);

}  // namespace inktrap::render
