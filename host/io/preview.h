// Composite sRGB pictures of separated images, for a person to look at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/pixel_image.h"
#include "io/separated_image.h"

namespace inktrap::host {

using SrgbColour = std::array<uint8_t, 3>;

struct PreviewOptions {
  // The colour of each spot ink at full coverage, from channel 4 on; spots without an entry take the
  // colours of a fixed palette in turn.
  std::vector<SrgbColour> spotColours{};
};

// The colour spot `spot` (channel 4 + spot) is shown in.
SrgbColour SpotColour(const PreviewOptions& options, size_t spot);

// The fixed palette's colour for spot `spot` when nothing better is known, and its name ("orange").
struct PaletteColour {
  SrgbColour colour;
  const char* name;
};
PaletteColour SpotPaletteColour(size_t spot);

// The sRGB colour of CIELAB (D50) L*, a*, b*, relative colorimetric, as lcms2 converts it.
SrgbColour LabColour(double lightness, double a, double b);

// The colour the preview shows for a full-coverage ink whose CMYK equivalent is `equivalent`: the process
// inks rendered as RenderPreview renders those of `image`. Throws ImageIoError as RenderPreview.
SrgbColour ProcessColour(const SeparatedImage& image, const CmykEquivalent& equivalent);

// Renders the process inks through the image's embedded CMYK profile to sRGB (relative colorimetric
// with black point compensation, so paper is white). Without a profile it uses a plain subtractive
// model instead (red = cyan's and black's remaining light multiplied, and so on), as Debian ships no
// free CMYK profile to fall back on; an embedded profile that is not a usable CMYK one is passed over the
// same way. Spot inks are then laid over as filters: each multiplies the picture by its colour, mixed
// with white in proportion to the ink's coverage. Throws ImageIoError when the image has fewer than four
// channels.
PixelImage RenderPreview(const SeparatedImage& image, const PreviewOptions& options = {});

}  // namespace inktrap::host
