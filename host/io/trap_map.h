// A picture of what trapping changed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

#include "io/pixel_image.h"
#include "io/preview.h"
#include "io/row_window.h"
#include "io/separated_image.h"

namespace inktrap::host {

// Unchanged pixels of the areas kept from trapping show in stripes of this colour over the faded page.
inline constexpr SrgbColour kTrapMapNoTrapColour{120, 180, 255};
// The stripes run diagonally, this many pixels of colour in every kNoTrapStripePeriod.
inline constexpr int32_t kNoTrapStripeWidth = 3;
inline constexpr int32_t kNoTrapStripePeriod = 6;

// The colour a change of `channel` shows in: cyan, magenta, yellow, a dark grey for black, and each spot
// ink's preview colour.
SrgbColour TrapMapInkColour(const PreviewOptions& options, size_t channel);

// An sRGB picture of `after` against `before` (same size and channels). A pixel that is equal in every
// channel shows as the composite of `before` in grey, faded towards white to stay in the background, and
// striped in kTrapMapNoTrapColour where `noTrapAreas` (empty, or one byte per pixel) is set; a changed
// pixel shows in the colours of the inks that changed, multiplied together. Drawn smaller than the page
// (`factor` as for RenderPreview), a pixel shows as changed when any page pixel of its square changed, in
// the colours of every ink that changed in the square, so that no change is lost however small the map;
// it is striped when any pixel of its square is kept from trapping. Throws ImageIoError when the two
// images or the areas do not match or cannot be previewed.
PixelImage RenderTrapMap(const SeparatedImage& before, const SeparatedImage& after,
                         const PreviewOptions& options = {}, std::span<const uint8_t> noTrapAreas = {},
                         int32_t factor = 1);

// RenderTrapMap's picture of a page before and after trapping whose rows come a few at a time from the top:
// the renderer holds the map and, drawn smaller, the sums and marks of a row of squares that the rows so
// far end inside.
class TrapMapRenderer {
 public:
  // `header`, the page before trapping, as for PreviewRenderer. Throws ImageIoError as RenderTrapMap.
  TrapMapRenderer(const SeparatedImage& header, const PreviewOptions& options, int32_t factor);
  ~TrapMapRenderer();
  TrapMapRenderer(TrapMapRenderer&&) noexcept;
  TrapMapRenderer& operator=(TrapMapRenderer&&) noexcept;

  // Takes the same next rows of the page before and after trapping, as PreviewRenderer::AddRows does, with
  // `noTrapAreas` null or one byte per pixel of these rows. Throws ImageIoError as PreviewRenderer::AddRows
  // or when `before` and `after` are not the same rows.
  void AddRows(const RowWindow& before, const RowWindow& after, const uint8_t* noTrapAreas);
  // The map; throws ImageIoError until every row is in.
  PixelImage Finish();

 private:
  struct State;
  PreviewRenderer preview_;
  std::unique_ptr<State> state_;
};

}  // namespace inktrap::host
