// The lightness of a whole page, and the darkest lightness near each of its pixels: what a halo is judged
// against.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "ink_lightness.h"
#include "io/separated_image.h"

namespace inktrap::proof {

// The lightness of every pixel of `page`, rows packed, computed `threads` rows at a time.
std::vector<uint8_t> PageLightness(const host::SeparatedImage& page, const InkLightness& model,
                                   unsigned threads);

// For each pixel, the darkest of `lightness` (a plane of `width` × `height`) within `reach` pixels in x and
// in y (a square window, cut by the page's frame).
std::vector<uint8_t> DarkestWithin(std::span<const uint8_t> lightness, int32_t width, int32_t height,
                                   int32_t reach, unsigned threads);

}  // namespace inktrap::proof
