// The settings of `inktrap manual`, gathered from their defaults, a JSON parameters file and the command
// line (in that order, later ones winning), and turned into the library's parameter block.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "inktrap/inktrap.h"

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

struct ManualSettings {
  // Pixels. The library's own default of 0.2 truncates to no trap at all, so the tool picks widths that
  // show. Unset, trapping uses 2 and untrapping the widest trap the edges carry, so that it reaches the
  // whole of the old traps.
  std::optional<double> trapWidth;
  double holdbackWidth = 2;
  bool normalTrap = true;
  bool holdback = true;
  DirectionRule direction = DirectionRule::kDarkerSide;
  // Smallest difference of one ink between the two sides of an edge that counts, 0 to 255.
  int inkThreshold = 20;
  int32_t normalTag = 1;
  int32_t holdbackTag = 1;
};

// Replaces the settings that `file` names: "trapWidth", "holdbackWidth" (numbers), "normalTrap",
// "holdback" (booleans), "direction" (a rule name or number), "inkThreshold", "normalTag",
// "holdbackTag" (integers). Throws CliError naming the file.
void ApplyManualParamsFile(const std::filesystem::path& file, ManualSettings& settings);

// Throws a usage CliError for a value outside its range.
void CheckManualSettings(const ManualSettings& settings);

// The manual part of the parameter block, with `trapWidth` for the unset width.
TrapParams MakeManualTrapParams(const ManualSettings& settings, double trapWidth);

}  // namespace inktrap::cli
