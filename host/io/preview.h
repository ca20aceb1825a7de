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

// Previews may be drawn smaller than the page: each pixel then stands for a square of `factor` × `factor`
// page pixels (fewer along the right and bottom edges), so a preview is ceil(width / factor) ×
// ceil(height / factor) pixels.
//
// The smallest factor that brings the longer side of a page to at most `longSide` pixels; 1, full size, for
// a `longSide` of 0.
int32_t PreviewFactorForSize(int32_t width, int32_t height, int32_t longSide);
// The smallest factor that brings a page at `resolution` to at most `previewResolution` (both in pixels
// per the same unit); 1 when the page is no finer.
int32_t PreviewFactorForResolution(double resolution, double previewResolution);

// Renders the process inks through the image's embedded CMYK profile to sRGB (relative colorimetric
// with black point compensation, so paper is white). Without a profile it uses a plain subtractive
// model instead (red = cyan's and black's remaining light multiplied, and so on), as Debian ships no
// free CMYK profile to fall back on; an embedded profile that is not a usable CMYK one is passed over the
// same way. Spot inks are then laid over as filters: each multiplies the picture by its colour, mixed
// with white in proportion to the ink's coverage. Smaller than the page, each pixel shows the mean
// coverage of every ink over its square. Rows are drawn on every core. Throws ImageIoError when the image
// has fewer than four channels or `factor` is below 1.
PixelImage RenderPreview(const SeparatedImage& image, const PreviewOptions& options = {}, int32_t factor = 1);

}  // namespace inktrap::host
