// How light a mix of a page's inks looks, as the preview renders it: through the page's CMYK profile with
// lcms2 when it has a usable one, else the plain ink model, spot inks laid over as filters. The proof asks
// this of millions of mixes, so the preview's rendering is sampled once per page and interpolated.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/separated_image.h"

namespace inktrap::proof {

// Lightness in half units of CIE L*: 0 is black, 200 (L* 100) the white of paper.
inline constexpr uint8_t kPaperLightness = 200;

class InkLightness {
 public:
  // Renders the process inks on a grid of 18 steps per ink (every 15th byte, where multilinear
  // interpolation reproduces the ink model exactly and a profile's own table is no finer) and each spot
  // ink alone at every coverage. Throws ImageIoError as the preview does (fewer than four channels).
  explicit InkLightness(const host::SeparatedImage& page);

  // The lightness of the ink bytes `inks`, one per channel of the page (0 full ink, 255 none).
  uint8_t Of(const uint8_t* inks) const;

 private:
  size_t channels_ = 0;
  // sRGB of the grid's nodes, cyan slowest.
  std::vector<std::array<float, 3>> grid_;
  // Per spot ink and byte, the factor by which its filter scales each sRGB sample.
  std::vector<std::array<float, 3>> spotFilters_;
};

}  // namespace inktrap::proof
