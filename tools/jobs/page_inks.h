// The inks of one page as trapping sees them: each one's type, neutral density and preview colour, and
// where each came from.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "ink_densities.h"
#include "ink_options.h"
#include "io/preview.h"
#include "io/separated_image.h"
#include "trap_settings.h"

namespace inktrap::cli {

// The density a spot ink without any equivalent is taken to have: that of a strong colour, so that process
// tints spread into it and black and rich blacks take it.
inline constexpr double kAssumedSpotDensity = 1.0;

struct PageInk {
  std::string name;
  int32_t channel = 0;
  InkType type = InkType::kNormal;
  // "--ink", "its name" or "default".
  std::string typeSource;
  double density = 0;
  // "process table", "profile", "file's CMYK equivalent", "--ink cmyk", "--ink lab", "--ink nd" or
  // "assumed: no equivalent".
  std::string densitySource;
  // How previews show a spot ink; empty for process inks and for spot inks without a colour, which take
  // the fixed palette.
  std::optional<host::SrgbColour> previewColour;
};

struct PageInks {
  std::vector<PageInk> inks;
  // --ink options that name an ink the page does not have.
  std::vector<SkippedRule> skipped;
  // What a person should know: assumed densities, palette colours, types taken from names.
  std::vector<std::string> notes;
};

// The type an ink's name suggests, ignoring case: a name with "varnish", or a word starting "die" or "cut",
// is a clear coating or a die line (transparent); a name with "white" is opaque, or opaque-ignore when it
// also says "under" (an underprint); the words "metallic", "silver" and "gold" are opaque. Words are
// split at anything but letters and digits. Nothing for other names.
std::optional<InkType> InkTypeOfName(std::string_view name);

// Throws a usage CliError starting with `origin` (the name of the ink options) for an option on a process
// ink, whose density comes from the process table.
PageInks DescribePageInks(const host::SeparatedImage& page, const std::vector<InkOption>& options,
                          const DensityMeter& meter, const std::string& origin);

// The preview options of a page whose inks are `inks`.
host::PreviewOptions PreviewOptionsOf(const PageInks& inks);

}  // namespace inktrap::cli
