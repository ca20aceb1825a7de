/*
 * Converts widths between text, a Length and pixels. ParseLength and FormatLength share the kUnits
 * table, which also gives ToPixels its inches per unit. PixelsPerInch supplies the resolution for
 * ToPixels and ToPoints; without one, ToPoints returns nothing and ToPixels still accepts pixel
 * widths but throws for physical ones.
 */
#include "length.h"

#include <array>
#include <charconv>
#include <cmath>
#include <utility>

#include "cli_error.h"

namespace inktrap::cli {

namespace {

struct UnitName {
  std::string_view suffix;
  LengthUnit unit;
  // Inches per unit; 0 for pixels.
  double inches;
};

constexpr std::array<UnitName, 4> kUnits{{
    {"px", LengthUnit::kPixel, 0},
    {"pt", LengthUnit::kPoint, 1.0 / 72},
    {"mm", LengthUnit::kMillimetre, 1.0 / 25.4},
    {"in", LengthUnit::kInch, 1},
}};

const UnitName& NameOf(LengthUnit unit) {
  for (const UnitName& name : kUnits)
    if (name.unit == unit) return name;
  return kUnits.front();
}

}  // namespace

Length ParseLength(std::string_view text, const std::string& origin) {
  Length length;
  std::string_view number = text;
  // A suffix comes off only when something stands before it, so a bare "mm" keeps its letters and
  // fails as a number below.
  for (const UnitName& name : kUnits)
    if (number.size() > name.suffix.size() && number.ends_with(name.suffix)) {
      number.remove_suffix(name.suffix.size());
      length.unit = name.unit;
      break;
    }
  const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), length.value);
  // The number must use up all the text, so "3 px" fails on the space left behind. from_chars also
  // reads "inf" and "nan", which the isfinite test turns away.
  if (number.empty() || error != std::errc() || end != number.data() + number.size() ||
      !std::isfinite(length.value) || length.value < 0)
    ThrowUsageError(
        origin + ": \"" + std::string(text) +
        "\" is not a width: a number of pixels, or one with a unit (3px, 0.25pt, 0.1mm, 0.004in)");
  return length;
}

std::string FormatLength(const Length& length) {
  char text[32];
  const auto [end, error] = std::to_chars(text, text + sizeof text, length.value);
  return std::string(text, error == std::errc() ? end : text) + std::string(NameOf(length.unit).suffix);
}

std::optional<double> PixelsPerInch(const host::SeparatedImage& page) {
  // Written as a negation so that NaN is refused along with zero and negative values.
  if (!(page.xResolution > 0) || !std::isfinite(page.xResolution)) return std::nullopt;
  switch (page.resolutionUnit) {
    case host::ResolutionUnit::kInch:
      return page.xResolution;
    case host::ResolutionUnit::kCentimeter:
      // 2.54 cm make an inch: 100 pixels per cm are 254 per inch.
      return page.xResolution * 2.54;
    case host::ResolutionUnit::kNone:
      break;
  }
  return std::nullopt;
}

PixelWidth ToPixels(const Length& length, std::optional<double> ppi, const std::string& origin) {
  if (!length.IsPhysical()) return {length.value, std::nullopt};
  if (!ppi)
    throw CliError(kExitFileError, origin + ": the width " + FormatLength(length) +
                                       " needs the image's resolution, which the file does not give; give "
                                       "the width in pixels (px)");
  // 0.25pt at 2400 ppi is 0.25 / 72 * 2400 = 8.33 pixels, passed on as 8 with 8.33 kept as the
  // exact value.
  const double exact = length.value * NameOf(length.unit).inches * *ppi;
  return {std::round(exact), exact};
}

std::optional<double> ToPoints(double pixels, std::optional<double> ppi) {
  if (!ppi) return std::nullopt;
  return pixels / *ppi * 72;
}

}  // namespace inktrap::cli
