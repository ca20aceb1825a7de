/*
 * Turns the settings of a manual trapping run into the values the engine takes. The table ties
 * each JSON key and flag to one member of ManualSettings, and direction rules from both places end
 * in ParseDirectionRule, so they are accepted and refused alike. Widths stay as typed until a page
 * is known, because a physical width has no pixel value without the page's resolution. The caller
 * first settles a trap width, from the setting, the page's default or the widest old trap, and
 * then passes it to MakeManualTrapParams, which does not read settings.trapWidth itself.
 */
#include "manual_settings.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <string>
#include <utility>

#include "cli_error.h"
#include "trap_settings.h"

namespace inktrap::cli {

namespace {

// The number of rows also bounds the numbers ParseDirectionRule accepts, so there must be a row
// for each enumerator, with values running from 0 without gaps.
constexpr std::array<std::pair<std::string_view, DirectionRule>, 6> kDirectionNames{{
    {"darker-side", DirectionRule::kDarkerSide},
    {"selected-side", DirectionRule::kSelectedSide},
    {"unselected-side", DirectionRule::kUnselectedSide},
    {"centred", DirectionRule::kCentred},
    {"flip-previous", DirectionRule::kFlipPrevious},
    {"keep-previous", DirectionRule::kKeepPrevious},
}};

// A pixel width can be refused while the settings are read. A physical one passes here and is
// judged in Pixels, once a page gives the resolution; an unset width passes too.
void CheckWidth(const std::optional<Length>& width, const std::string& origin) {
  if (width && !width->IsPhysical()) CheckPixelWidth(width->value, origin);
}

double Pixels(const Length& width, const host::SeparatedImage& page, const std::string& origin) {
  return ResolveWidth(width, PixelsPerInch(page), origin).pixels;
}

}  // namespace

// Names are tried first and match exactly, case included; then the whole text must be a number.
// "3" gives kCentred, while "6", "-1", "3px" and an empty text all reach the usage error.
DirectionRule ParseDirectionRule(std::string_view text, const std::string& origin) {
  for (const auto& [name, rule] : kDirectionNames)
    if (text == name) return rule;
  int32_t number = -1;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
  // Comparing `end` with the end of the text refuses trailing characters: from_chars reads "3px"
  // as 3 without an error.
  if (error == std::errc() && end == text.data() + text.size() && !text.empty() && number >= 0 &&
      number < static_cast<int32_t>(kDirectionNames.size()))
    return static_cast<DirectionRule>(number);
  std::string names;
  for (const auto& [name, rule] : kDirectionNames)
    names += (names.empty() ? "" : ", ") + std::string(name);
  ThrowUsageError(origin + ": \"" + std::string(text) + "\" is not a direction rule (" + names +
                  ", or 0 to 5)");
}

DirectionRule SettingValue<DirectionRule>::FromJson(const nlohmann::json& value, const std::string& origin) {
  if (value.is_string()) return ParseDirectionRule(value.get<std::string>(), origin);
  // A JSON number goes back through its text so that the range check exists once: 4 becomes "4"
  // and then kFlipPrevious.
  return ParseDirectionRule(std::to_string(SettingValue<int32_t>::FromJson(value, origin)), origin);
}

DirectionRule SettingValue<DirectionRule>::FromTexts(const std::vector<std::string>& texts,
                                                     const std::string& origin) {
  // The last text given wins; with none at all the empty text is refused as an unknown rule.
  return ParseDirectionRule(texts.empty() ? std::string() : texts.back(), origin);
}

SettingTable<ManualSettings> ManualSettingTable() {
  SettingTable<ManualSettings> table;
  table.Add("trapWidth", "--trap-width",
            "Trap width: pixels (3 or 3px) or a physical width (0.25pt, 0.1mm, 0.004in) at the page's "
            "resolution, rounded to whole pixels. Default 0.25pt (2 px for a page that gives no resolution); "
            "with --untrap, the widest trap of the edges",
            &ManualSettings::trapWidth, CheckWidth);
  table.Add("holdbackWidth", "--holdback-width",
            "How far the supporting inks of a rich colour are held back from a near-white area, in the same "
            "units; default as the trap width",
            &ManualSettings::holdbackWidth, CheckWidth);
  table.AddSwitch("normalTrap", "--no-normal-trap", "Lay no ordinary traps, only hold-backs",
                  &ManualSettings::normalTrap, false);
  table.AddSwitch("holdback", "--no-holdback", "Do not hold back the inks of rich colours",
                  &ManualSettings::holdback, false);
  table.Add("direction", "--direction",
            "Side of the edge that receives the trap: darker-side (0, the default), selected-side (1), "
            "unselected-side (2), centred (3), flip-previous (4), keep-previous (5)",
            &ManualSettings::direction);
  // The range matters beyond the message: MakeManualTrapParams narrows the threshold to a byte,
  // where 256 would turn into 0.
  table.Add("inkThreshold", "--ink-threshold",
            "Smallest difference of an ink between the two sides (0 to 255) that is trapped; default 20",
            &ManualSettings::inkThreshold, [](const int32_t& threshold, const std::string& origin) {
              CheckRange(threshold, 0, 255, origin, "a difference");
            });
  table.Add("normalTag", "--normal-tag",
            "Tag stored in the edges that get an ordinary trap (low byte); default 1",
            &ManualSettings::normalTag);
  table.Add("holdbackTag", "--holdback-tag",
            "Tag stored in the edges that get a hold-back (low byte); default 1",
            &ManualSettings::holdbackTag);
  return table;
}

// A page without a resolution cannot convert a physical width, so it gets the fallback width
// instead. At 1200 dpi the default of 0.25 pt is 4.17 px, which rounds to 4.
double DefaultManualTrapWidth(const host::SeparatedImage& page, const std::string& origin) {
  return Pixels(PixelsPerInch(page) ? kDefaultTrapWidth : kUnresolvedTrapWidth, page, origin);
}

double ManualTrapWidth(const Length& width, const host::SeparatedImage& page, const std::string& origin) {
  return Pixels(width, page, origin);
}

// Gives 0 for an empty list. The pointers are followed unchecked, so the list must hold no null
// edge.
double WidestTrap(const EdgeList& edges) {
  uint8_t widest = 0;
  for (const Edge* edge : edges)
    widest = std::max(widest, edge->trapSpec.trapWidth);
  return widest;
}

TrapParams MakeManualTrapParams(const ManualSettings& settings, double trapWidth,
                                const host::SeparatedImage& page, const std::string& origin) {
  TrapParams params;
  params.trapWidthParam = trapWidth;
  // An unset hold-back takes the page's default width and does not follow `trapWidth`: a trap set
  // to 6 px leaves it unchanged.
  params.holdbackWidthParam = settings.holdbackWidth
                                  ? Pixels(*settings.holdbackWidth, page, origin + ": --holdback-width")
                                  : DefaultManualTrapWidth(page, origin);
  params.normalTrapOn = settings.normalTrap ? 1 : 0;
  params.holdbackOn = settings.holdback ? 1 : 0;
  params.directionRule = static_cast<int32_t>(settings.direction);
  params.inkThreshold = static_cast<uint8_t>(settings.inkThreshold);
  params.normalTrapTag = settings.normalTag;
  params.holdbackTag = settings.holdbackTag;
  return params;
}

}  // namespace inktrap::cli
