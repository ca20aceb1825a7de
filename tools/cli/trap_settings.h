// The settings of `inktrap auto`, gathered from their defaults, a JSON parameters file and the command
// line (in that order, later ones winning), and turned into the library's parameter block per page.
#pragma once

#include <optional>
#include <string>
#include <string_view>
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

// What happens on the border of a photograph or vignette, whose inside is never trapped; the choices of
// commercial trappers' "image trap placement".
enum class ImagePlacement {
  // The image's colours spread into the art around it; the image stays as it was.
  kSpread,
  // The art around spreads into the image, within the trap width of its border.
  kChoke,
  // Both, as the rules decide elsewhere on the page.
  kNeutralDensity,
  // No trap along the border.
  kNone,
};

// "spread", "choke", "neutral-density", "none".
std::string_view ImagePlacementName(ImagePlacement placement);
// The placement of one of those names; throws a usage CliError starting with `origin` for another.
ImagePlacement ImagePlacementNamed(std::string_view name, const std::string& origin);

template <>
struct SettingValue<ImagePlacement> {
  static constexpr bool kRepeatable = false;
  static constexpr const char* kTypeName = "PLACEMENT";
  static ImagePlacement FromJson(const nlohmann::json& value, const std::string& origin);
  static ImagePlacement FromTexts(const std::vector<std::string>& texts, const std::string& origin);
};

struct TrapSettings {
  // Unset: kDefaultTrapWidth, or kUnresolvedTrapWidth on a page without a resolution.
  std::optional<Length> trapWidth;
  Length secondWidth{};
  bool processTrap = true;
  // Smallest difference between process inks that is trapped, in percent: 5, not the library's 20. At 20
  // a 1-px shift of the black plate leaves about 22 white gaps per megapixel on Ghostscript's tiger,
  // between black strokes and light tints (C 0-1 %, M 4-14 %, Y 5-18 %) that differ from black by less
  // than 20 % in every ink; at 5 it leaves 0.37 and 0.19 at trap widths 2 and 4 px (0.90 and 0.72 where
  // the photographs found stay untrapped; Ghostscript's trapping 0), for about 13 % more changed pixels
  // and a halo still below Ghostscript's.
  int32_t processLevel = 5;
  // Rules as ExpandRule reads them; they name inks, so they are resolved only against each page.
  std::vector<std::string> spotRules;
  std::vector<std::string> extraRules;
  // --ink texts as ParseInkOption reads them.
  std::vector<std::string> inks;
  // The area to trap; the whole image when absent.
  std::optional<Rect> bounds;
  // A grey picture of the page's size whose selected pixels are never changed; empty for none.
  std::string noTrapMask;
  // Photographs and vignettes found on the page are left untrapped inside.
  bool imageDetection = true;
  ImagePlacement imagePlacement = ImagePlacement::kSpread;
};

// How messages name the settings that name inks: the tool's options, unless a caller of its own has other
// names for them (the Python module's keywords).
struct InkSettingNames {
  std::string spotRules = "--spot-rule";
  std::string extraRules = "--extra-rule";
  std::string inks = "--ink";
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

// A rule or --ink left out of a page, and why: it names an ink the page does not have, or comes to
// nothing there.
struct SkippedRule {
  std::string rule;
  std::string reason;
};

// The parameter block for one page with its widths and the process trapping settings; the ink list and
// the rule tables are the page's trap plan's to fill.
TrapParams MakeTrapParams(const TrapSettings& settings, const PageWidths& widths);

}  // namespace inktrap::cli
