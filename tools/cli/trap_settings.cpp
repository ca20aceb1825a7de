#include "trap_settings.h"

#include <cmath>

#include "cli_error.h"
#include "ink_rules.h"

namespace inktrap::cli {

namespace {

// Widths are stored in a byte of every edge the library makes.
constexpr double kMaxWidth = 255;
constexpr size_t kMaxRules = 64;

void CheckLength(const Length& length, const std::string& origin) {
  if (!length.IsPhysical()) CheckPixelWidth(length.value, origin);
}

void CheckRules(const std::vector<std::string>& rules, const std::string& origin) {
  if (rules.size() > kMaxRules) ThrowUsageError(origin + ": at most 64 rules");
}

void ResolveRules(const std::vector<std::string>& texts, const char* option,
                  const host::SeparatedImage& image, InkRule* table, int32_t& count,
                  std::vector<SkippedRule>& skipped) {
  count = 0;
  for (const std::string& text : texts) {
    try {
      table[count] = ParseInkRule(text, image, option);
      ++count;
    } catch (const UnknownInkError& error) {
      skipped.push_back({text, error.what()});
    }
  }
}

}  // namespace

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
              if (width) CheckLength(*width, origin);
            });
  table.Add(
      "secondWidth", "--second-width",
      "Second trap width, in the same units; the wider of the two sets how far ink may spread; default 0",
      &TrapSettings::secondWidth, CheckLength);
  table.AddSwitch("processTrap", "--no-process-trap", "Do not trap the process inks against each other",
                  &TrapSettings::processTrap, false);
  table.Add("processLevel", "--process-level",
            "Smallest difference of a process ink that is trapped, in percent; default 20",
            &TrapSettings::processLevel, [](const int32_t& level, const std::string& origin) {
              if (level < 0 || level > 100)
                ThrowUsageError(origin + ": " + std::to_string(level) + " is not a percentage");
            });
  table.Add(
      "spotRules", "--spot-rule",
      "Ink rule 'A>B' (A spreads into B), 'A<B' (B into A) or 'A<>B' (both); repeatable. Without rules, "
      "the lower spot channel spreads into the higher",
      &TrapSettings::spotRules, CheckRules);
  table.Add("extraRules", "--extra-rule",
            "Default rule between one spot ink and 'process', overridden by any --spot-rule that pairs the "
            "same ink with 'process'; repeatable",
            &TrapSettings::extraRules, CheckRules);
  table.Add("bounds", "--bounds", "Trap only LEFT,TOP,RIGHT,BOTTOM (pixels, right and bottom exclusive)",
            &TrapSettings::bounds);
  return table;
}

void CheckPixelWidth(double width, const std::string& origin) {
  if (!std::isfinite(width) || width < 0 || width > kMaxWidth)
    ThrowUsageError(origin + ": " + std::to_string(width) + " px is not a width from 0 to 255 pixels");
}

PageWidths ResolveWidths(const TrapSettings& settings, const host::SeparatedImage& page,
                         const std::string& origin) {
  const std::optional<double> ppi = PixelsPerInch(page);
  PageWidths widths;
  widths.fellBack = !settings.trapWidth && !ppi;
  widths.trapRequested =
      settings.trapWidth.value_or(widths.fellBack ? kUnresolvedTrapWidth : kDefaultTrapWidth);
  widths.trap = ResolveWidth(widths.trapRequested, ppi, origin + ": --trap-width");
  widths.secondRequested = settings.secondWidth;
  widths.second = ResolveWidth(widths.secondRequested, ppi, origin + ": --second-width");
  return widths;
}

TrapParams MakeTrapParams(const TrapSettings& settings, const PageWidths& widths,
                          const host::SeparatedImage& page, std::vector<SkippedRule>& skippedRules) {
  TrapParams params;
  params.autoTrapWidth = widths.trap.pixels;
  params.autoSecondWidth = widths.second.pixels;
  params.autoProcessTrapOn = settings.processTrap ? 1 : 0;
  params.autoLevelPercent = static_cast<uint8_t>(settings.processLevel);
  for (int32_t channel = 4; channel < static_cast<int32_t>(page.planes.size()); ++channel)
    params.inkList[params.inkCount++] = channel;
  ResolveRules(settings.spotRules, "--spot-rule", page, params.trapRules, params.trapRuleCount, skippedRules);
  ResolveRules(settings.extraRules, "--extra-rule", page, params.extraRules, params.extraRuleCount,
               skippedRules);
  return params;
}

}  // namespace inktrap::cli
