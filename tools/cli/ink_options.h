// What the user tells the tool about a spot ink: --ink 'NAME=cmyk:0,91,76,6', 'NAME=lab:48,72,49',
// 'NAME=nd:0.9' or 'NAME=normal|transparent|opaque|opaque-ignore'.
#pragma once

#include <array>
#include <optional>
#include <string>
#include <string_view>

namespace inktrap::cli {

// How an ink takes part in trapping, as commercial trapping presets name the types.
enum class InkType {
  // Density decides which way it traps.
  kNormal,
  // A clear ink (varnish, die line): it neither spreads nor takes other inks, and what lies beneath it
  // traps as if it were not there.
  kTransparent,
  // A heavy ink that hides what it covers (metallics, white): other inks spread into it, it never
  // spreads.
  kOpaque,
  // A heavy ink whose interaction with the others is unwanted (white underprint): it neither spreads nor
  // takes other inks, and it hides what it covers.
  kOpaqueIgnore,
};

// "normal", "transparent", "opaque", "opaque-ignore".
std::string_view InkTypeName(InkType type);

// How the ink looks at full coverage; its neutral density follows from it.
struct InkColour {
  enum class Kind { kCmyk, kLab, kDensity };
  Kind kind = Kind::kDensity;
  // cmyk: C, M, Y, K from 0 to 1; lab: L*, a*, b*; nd: the density alone.
  std::array<double, 4> values{};
};

struct InkOption {
  // As written; resolved against each page's inks like the inks of a rule.
  std::string ink;
  // Each --ink sets one of the two; several for the same ink combine, a later one winning.
  std::optional<InkType> type;
  std::optional<InkColour> colour;
  // The option as given, for messages and the report.
  std::string text;
};

// Throws a usage CliError starting with `origin` for anything but NAME=SETTING with a SETTING as above: cmyk
// percentages from 0 to 100, L* from 0 to 100, a* and b* from -128 to 127, a density from 0 to 10.
InkOption ParseInkOption(std::string_view text, const std::string& origin);

}  // namespace inktrap::cli
