// The settings of `inktrap manual`, gathered from their defaults, a JSON parameters file and the command
// line (in that order, later ones winning), and turned into the library's parameter block.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "inktrap/inktrap.h"
#include "io/separated_image.h"
#include "length.h"
#include "setting_table.h"
#include "setting_values.h"

namespace inktrap::cli {

// How the manual engine picks the side of an edge that receives the trap.
enum class DirectionRule : int32_t {
  kDarkerSide = 0,
  kSelectedSide = 1,
  kUnselectedSide = 2,
  kCentred = 3,
  kFlipPrevious = 4,
  kKeepPrevious = 5,
};

// A rule by its name (darker-side, selected-side, unselected-side, centred, flip-previous,
// keep-previous) or its number 0 to 5; throws a usage CliError that starts with `origin`.
DirectionRule ParseDirectionRule(std::string_view text, const std::string& origin);

// A rule name or number, in either place.
template <>
struct SettingValue<DirectionRule> {
  static constexpr bool kRepeatable = false;
  static constexpr const char* kTypeName = "RULE";
  static DirectionRule FromJson(const nlohmann::json& value, const std::string& origin);
  static DirectionRule FromTexts(const std::vector<std::string>& texts, const std::string& origin);
};

struct ManualSettings {
  // Unset, trapping uses the default width (0.25 pt, as `auto`) and untrapping the widest trap the edges
  // carry, so that it reaches the whole of the old traps.
  std::optional<Length> trapWidth;
  // Unset: the default width.
  std::optional<Length> holdbackWidth;
  bool normalTrap = true;
  bool holdback = true;
  DirectionRule direction = DirectionRule::kDarkerSide;
  // Smallest difference of one ink between the two sides of an edge that counts, 0 to 255.
  int32_t inkThreshold = 20;
  int32_t normalTag = 1;
  int32_t holdbackTag = 1;
};

// The settings table of `inktrap manual`: flags and keys of the parameters file.
SettingTable<ManualSettings> ManualSettingTable();

// The manual part of the parameter block for `page`, `trapWidth` (pixels) standing in for an unset trap
// width. Physical widths are converted at the page's resolution; throws CliError starting with `origin`
// as ResolveWidths does.
TrapParams MakeManualTrapParams(const ManualSettings& settings, double trapWidth,
                                const host::SeparatedImage& page, const std::string& origin);

// The trap width for `page` when none is set: the default width at its resolution.
double DefaultManualTrapWidth(const host::SeparatedImage& page, const std::string& origin);
// `width` in pixels at the page's resolution.
double ManualTrapWidth(const Length& width, const host::SeparatedImage& page, const std::string& origin);
// The trap width for untrapping when none is set: the widest trap the edges carry, since old traps are taken
// away only within the untrapping width of their edges.
double WidestTrap(const EdgeList& edges);

}  // namespace inktrap::cli
