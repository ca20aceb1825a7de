// Widths as a prepress person gives them: "0.25pt", "0.1mm", "0.004in", "3px", or a bare number of pixels.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "io/separated_image.h"

namespace inktrap::cli {

enum class LengthUnit { kPixel, kPoint, kMillimetre, kInch };

struct Length {
  double value = 0;
  LengthUnit unit = LengthUnit::kPixel;

  bool IsPhysical() const { return unit != LengthUnit::kPixel; }
  friend bool operator==(const Length&, const Length&) = default;
};

// A non-negative finite number with an optional unit (px, pt, mm, in; no unit is pixels). Throws a usage
// CliError that starts with `origin`.
Length ParseLength(std::string_view text, const std::string& origin);
// "0.25pt", "3px": the form ParseLength reads.
std::string FormatLength(const Length& length);

// The page's horizontal resolution in pixels per inch, or nothing when the file gave none.
std::optional<double> PixelsPerInch(const host::SeparatedImage& page);

// A width as the library gets it for one page.
struct PixelWidth {
  double pixels = 0;
  // Set when a physical width was rounded to the nearest pixel; the exact value it came from.
  std::optional<double> exactPixels;
};

// Pixels are passed as given, for the library to truncate; a physical width is converted at `ppi` and
// rounded to the nearest pixel. Throws a file CliError that starts with `origin` for a physical width
// without a resolution.
PixelWidth ToPixels(const Length& length, std::optional<double> ppi, const std::string& origin);

// `pixels` in points at `ppi`, or nothing without a resolution.
std::optional<double> ToPoints(double pixels, std::optional<double> ppi);

}  // namespace inktrap::cli
