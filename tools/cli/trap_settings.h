// The settings of `inktrap auto`, gathered from their defaults, a JSON parameters file and the command
// line (in that order, later ones winning), and turned into the library's parameter block per page.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inktrap/inktrap.h"
#include "io/separated_image.h"
#include "length.h"
#include "setting_table.h"

namespace inktrap::cli {

// 0.25 pt is the trap width of the usual press presets (InDesign's and Acrobat's default): 1 px at 300 dpi,
// 4 px at 1200 and 8 px at 2400, so that one command suits every resolution.
inline constexpr Length kDefaultTrapWidth{0.25, LengthUnit::kPoint};
// For a page that gives no resolution: what the tool used before widths had units.
inline constexpr Length kUnresolvedTrapWidth{2, LengthUnit::kPixel};

struct TrapSettings {
  // Unset: kDefaultTrapWidth, or kUnresolvedTrapWidth on a page without a resolution.
  std::optional<Length> trapWidth;
  Length secondWidth{};
  bool processTrap = true;
  // Smallest difference between process inks that is trapped, in percent.
  int32_t processLevel = 20;
  // Rules as ParseInkRule reads them; they name inks, so they are resolved only against each page.
  std::vector<std::string> spotRules;
  std::vector<std::string> extraRules;
  // The area to trap; the whole image when absent.
  std::optional<Rect> bounds;
};

// The settings table of `inktrap auto`: flags and keys of the parameters file.
SettingTable<TrapSettings> AutoSettingTable();

// Throws a usage CliError naming `origin` unless `width`, in pixels, is one the library can store (0 to 255).
void CheckPixelWidth(double width, const std::string& origin);

// `length` in pixels at `ppi`, as ToPixels converts it, checked to be one the library can store. Throws
// CliError starting with `origin`.
PixelWidth ResolveWidth(const Length& length, std::optional<double> ppi, const std::string& origin);

// The widths of one page in pixels.
struct PageWidths {
  Length trapRequested;
  PixelWidth trap;
  Length secondRequested;
  PixelWidth second;
  // Set when the page had no resolution and the unset trap width fell back to pixels.
  bool fellBack = false;
};

// Throws a file CliError starting with `origin` for a physical width on a page without a resolution, and a
// usage CliError for a width that comes to more than 255 px.
PageWidths ResolveWidths(const TrapSettings& settings, const host::SeparatedImage& page,
                         const std::string& origin);

// A rule left out of a page's parameter block, and why: it names an ink the page does not have.
struct SkippedRule {
  std::string rule;
  std::string reason;
};

// The parameter block for `page`: the page's spot channels (4 and up) as the ink list, the widths, and the
// rules resolved against its ink names. A rule that names an ink the page does not have is left out and
// appended to `skippedRules`; a rule that is malformed throws a usage CliError.
TrapParams MakeTrapParams(const TrapSettings& settings, const PageWidths& widths,
                          const host::SeparatedImage& page, std::vector<SkippedRule>& skippedRules);

}  // namespace inktrap::cli
