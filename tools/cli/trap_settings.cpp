/*
 * Declares the settings of automatic trapping, checks them, and turns them into the values the
 * library takes. The table from AutoSettingTable ties each option and JSON key to a field of
 * TrapSettings and runs its check as the value is read. Widths are settled in two stages, because
 * a physical width has no pixel size until a page supplies its resolution. ResolveWidths therefore
 * has to run for the page before MakeTrapParams, which copies the resolved pixels and two further
 * settings into the parameters.
 */
#include "trap_settings.h"

#include <cmath>

#include <utility>

#include "cli_error.h"
#include "ink_options.h"

namespace inktrap::cli {

namespace {

// Widths are stored in a byte of every edge the library makes.
constexpr double kMaxWidth = 255;
// The message in CheckRules spells this number out, so the two must change together.
constexpr size_t kMaxRules = 64;

// Only a pixel width can be judged at this point. A physical one passes and is checked by
// ResolveWidth: 1in at 300 pixels per inch comes to 300 px, which is refused there.
void CheckLength(const Length& length, const std::string& origin) {
  if (!length.IsPhysical()) CheckPixelWidth(length.value, origin);
}

// Checks the count alone, not the text of the rules. Spot rules and extra rules are separate
// lists, so each may hold up to the limit.
void CheckRules(const std::vector<std::string>& rules, const std::string& origin) {
  if (rules.size() > kMaxRules) ThrowUsageError(origin + ": at most 64 rules");
}

// Parses each text only for the errors it may raise and drops the result; the settings keep the
// texts themselves.
void CheckInks(const std::vector<std::string>& inks, const std::string& origin) {
  for (const std::string& text : inks)
    ParseInkOption(text, origin);
}

// Both lookups below read this table, so a name and its value stay paired in either direction. The
// error message in ImagePlacementNamed lists the names separately and needs the same additions.
constexpr std::pair<std::string_view, ImagePlacement> kPlacements[] = {
    {"spread", ImagePlacement::kSpread},
    {"choke", ImagePlacement::kChoke},
    {"neutral-density", ImagePlacement::kNeutralDensity},
    {"none", ImagePlacement::kNone},
};

}  // namespace

// The match is exact and case-sensitive, so "Spread" is refused.
ImagePlacement ImagePlacementNamed(std::string_view name, const std::string& origin) {
  for (const auto& [known, placement] : kPlacements)
    if (name == known) return placement;
  ThrowUsageError(origin + ": \"" + std::string(name) + "\" is not spread, choke, neutral-density or none");
}

std::string_view ImagePlacementName(ImagePlacement placement) {
  for (const auto& [name, known] : kPlacements)
    if (known == placement) return name;
  // Reached only by a value that the table lacks.
  return "spread";
}

ImagePlacement SettingValue<ImagePlacement>::FromJson(const nlohmann::json& value,
                                                      const std::string& origin) {
  return ImagePlacementNamed(SettingValue<std::string>::FromJson(value, origin), origin);
}

ImagePlacement SettingValue<ImagePlacement>::FromTexts(const std::vector<std::string>& texts,
                                                       const std::string& origin) {
  // An empty list of texts becomes an empty string, which matches no name and is refused.
  return ImagePlacementNamed(SettingValue<std::string>::FromTexts(texts, origin), origin);
}

// The limit is applied after the conversion, so it holds for physical widths too. The origin is
// extended with the length as requested, because the pixel figure in the message may not be what
// the user typed.
PixelWidth ResolveWidth(const Length& length, std::optional<double> ppi, const std::string& origin) {
  const PixelWidth width = ToPixels(length, ppi, origin);
  CheckPixelWidth(width.pixels, origin + ": " + FormatLength(length));
  return width;
}

SettingTable<TrapSettings> AutoSettingTable() {
  SettingTable<TrapSettings> table;
  table.Add("trapWidth", "--trap-width",
            "Trap width: pixels (3 or 3px) or a physical width (0.25pt, 0.1mm, 0.004in) at the page's "
            "resolution, rounded to whole pixels; 0 lays no trap. Default 0.25pt (2 px for a page that gives "
            "no resolution)",
            &TrapSettings::trapWidth, [](const std::optional<Length>& width, const std::string& origin) {
              // The field is optional so that a width not given differs from a given 0:
              // ResolveWidths puts a default in place of the first and keeps the second.
              if (width) CheckLength(*width, origin);
            });
  table.Add(
      "secondWidth", "--second-width",
      "Second trap width, in the same units; the wider of the two sets how far ink may spread; default 0",
      &TrapSettings::secondWidth, CheckLength);
  // The key is positive and the flag negative: "processTrap": false in the file means the same as
  // --no-process-trap. The flag can only switch off, and it overrides a true in the file.
  table.AddSwitch("processTrap", "--no-process-trap", "Do not trap the process inks against each other",
                  &TrapSettings::processTrap, false);
  table.Add("processLevel", "--process-level",
            "Smallest difference of a process ink that is trapped, in percent; default 5",
            &TrapSettings::processLevel, [](const int32_t& level, const std::string& origin) {
              // MakeTrapParams relies on this range when it narrows the level to a byte.
              if (level < 0 || level > 100)
                ThrowUsageError(origin + ": " + std::to_string(level) + " is not a percentage");
            });
  table.Add("spotRules", "--spot-rule",
            "Ink rule 'A>B' (A spreads into B), 'A<B' (B into A) or 'A<>B' (both); repeatable. It overrides "
            "the default, by which the lighter ink of every pair that meets spreads into the darker",
            &TrapSettings::spotRules, CheckRules);
  table.Add("extraRules", "--extra-rule",
            "Rule between one spot ink and 'process' in place of the default, itself overridden by any "
            "--spot-rule that pairs the same ink with 'process'; repeatable",
            &TrapSettings::extraRules, CheckRules);
  table.Add("inks", "--ink",
            "What a spot ink is: 'NAME=cmyk:C,M,Y,K' (percent), 'NAME=lab:L,a,b' or 'NAME=nd:D' for its "
            "colour and neutral density, 'NAME=normal|transparent|opaque|opaque-ignore' for its type; "
            "repeatable",
            &TrapSettings::inks, CheckInks);
  table.Add("bounds", "--bounds", "Trap only LEFT,TOP,RIGHT,BOTTOM (pixels, right and bottom exclusive)",
            &TrapSettings::bounds);
  table.Add("noTrapMask", "--no-trap-mask",
            "Grey PNG or TIFF of the page's size: pixels of 128 or more are never changed",
            &TrapSettings::noTrapMask);
  table.AddSwitch("imageDetection", "--no-image-detection",
                  "Trap inside photographs and vignettes too, instead of finding them and leaving them alone",
                  &TrapSettings::imageDetection, false);
  table.Add("imagePlacement", "--image-placement",
            "Trap on the border of a photograph or vignette: spread (its colours spread into the art "
            "around it; the default), choke (the art spreads into it), neutral-density (both, as the rules "
            "decide), none",
            &TrapSettings::imagePlacement);
  return table;
}

void CheckPixelWidth(double width, const std::string& origin) {
  // The finiteness test is needed for NaN, which fails both comparisons and would otherwise pass
  // as a width. Zero is valid and lays no trap.
  if (!std::isfinite(width) || width < 0 || width > kMaxWidth)
    ThrowUsageError(origin + ": " + std::to_string(width) + " px is not a width from 0 to 255 pixels");
}

PageWidths ResolveWidths(const TrapSettings& settings, const host::SeparatedImage& page,
                         const std::string& origin) {
  const std::optional<double> ppi = PixelsPerInch(page);
  PageWidths widths;
  // True only when neither a trap width nor a page resolution is known; a given width, even 0,
  // never counts as falling back.
  widths.fellBack = !settings.trapWidth && !ppi;
  // A given width wins. Otherwise the physical default is used if the page has a resolution:
  // 0.25pt at 300 pixels per inch is 0.25 / 72 * 300 = 1.04, so 1 px after rounding. Without a
  // resolution the fallback width stands in.
  widths.trapRequested =
      settings.trapWidth.value_or(widths.fellBack ? kUnresolvedTrapWidth : kDefaultTrapWidth);
  widths.trap = ResolveWidth(widths.trapRequested, ppi, origin + ": --trap-width");
  widths.secondRequested = settings.secondWidth;
  widths.second = ResolveWidth(widths.secondRequested, ppi, origin + ": --second-width");
  return widths;
}

// Sets just these four fields; the rest of TrapParams keeps its initial values. Rules, inks,
// bounds, the mask and the image settings are not carried over here.
TrapParams MakeTrapParams(const TrapSettings& settings, const PageWidths& widths) {
  TrapParams params;
  params.autoTrapWidth = widths.trap.pixels;
  params.autoSecondWidth = widths.second.pixels;
  params.autoProcessTrapOn = settings.processTrap ? 1 : 0;
  // The cast loses nothing for a level from 0 to 100, which the table's check ensures; settings
  // filled in another way must keep to that range.
  params.autoLevelPercent = static_cast<uint8_t>(settings.processLevel);
  return params;
}

}  // namespace inktrap::cli
