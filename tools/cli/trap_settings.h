// The settings of `inktrap auto`, gathered from their defaults, a JSON parameters file and the command
// line (in that order, later ones winning), and turned into the library's parameter block.
#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "inktrap/inktrap.h"
#include "io/separated_image.h"

namespace inktrap::cli {

struct TrapSettings {
  // Pixels. The library's own default of 0.2 truncates to no trap at all, so the tool picks a width
  // that shows (2 px is 0.17 mm at 300 dpi).
  double trapWidth = 2;
  double secondWidth = 0;
  bool processTrap = true;
  // Smallest difference between process inks that is trapped, in percent.
  int processLevel = 20;
  // Rules as ParseInkRule reads them; they name inks, so they are resolved only against the image.
  std::vector<std::string> spotRules;
  std::vector<std::string> extraRules;
  // The area to trap; the whole image when absent.
  std::optional<Rect> bounds;
};

// Replaces the settings that `file` names. The file is one JSON object whose keys are the fields above
// ("trapWidth": 3, "processTrap": false, "spotRules": ["PANTONE 185 C>Spot Varnish"], "bounds": [l, t,
// r, b]); an unknown key or a value of the wrong type is refused. Throws CliError naming the file.
void ApplyParamsFile(const std::filesystem::path& file, TrapSettings& settings);

// Throws a usage CliError naming `option` unless `width` is a trap width the library can store (0 to 255).
void CheckWidth(double width, const char* option);

// Throws a usage CliError for a value outside its range.
void CheckSettings(const TrapSettings& settings);

// The parameter block for `image` from settings that passed CheckSettings: the image's spot channels (4
// and up) as the ink list and the rules resolved against its ink names. Throws a usage CliError for a
// rule that names an ink the image does not have.
TrapParams MakeTrapParams(const TrapSettings& settings, const host::SeparatedImage& image);

}  // namespace inktrap::cli
