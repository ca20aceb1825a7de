// Composite sRGB pictures of separated images, for a person to look at.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "io/pixel_image.h"
#include "io/row_window.h"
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

// RenderPreview's picture of a page whose rows come a few at a time from the top, so that the page need not
// be held whole: the renderer holds the picture and, drawn smaller, the sums over the squares of a row of
// squares that the rows so far end inside.
class PreviewRenderer {
 public:
  // `header` gives the page's size, channels (one per plane; the planes may be empty, as they are not read)
  // and profile. Throws ImageIoError as RenderPreview.
  PreviewRenderer(const SeparatedImage& header, const PreviewOptions& options, int32_t factor);
  ~PreviewRenderer();
  PreviewRenderer(PreviewRenderer&&) noexcept;
  PreviewRenderer& operator=(PreviewRenderer&&) noexcept;

  // Takes the page's next rows, as many as come, and draws the picture rows whose page rows are all in, on
  // every core. Throws ImageIoError when `rows` are not the next rows or not the page's width and channels.
  void AddRows(const RowWindow& rows);
  // The picture; throws ImageIoError until every row is in.
  PixelImage Finish();

 private:
  // Draws over the picture's rows once they are drawn.
  friend class TrapMapRenderer;

  // The picture rows a thread takes at a time when `rows` of them are drawn at once: 16, as for a whole page,
  // but down to 4 for a window of few rows, so that it still goes to several threads, each worth starting.
  static size_t RowsPerBlock(size_t rows, unsigned threads);

  struct State;
  std::unique_ptr<State> state_;
  PixelImage picture_;
};

}  // namespace inktrap::host
