// Consecutive rows of a page's planes: how a page streamed through memory shows itself, a few rows at a
// time, to the stages that read it in order from the top.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "io/separated_image.h"

namespace inktrap::host {

struct RowWindow {
  int32_t width = 0;
  // Rows [top, bottom) of the page.
  int32_t top = 0;
  int32_t bottom = 0;
  // One per channel, each pointing at row `top`; rows are `width` bytes apart.
  std::vector<const uint8_t*> planes;

  int32_t Rows() const { return bottom - top; }
  const uint8_t* Row(size_t channel, int32_t y) const {
    return planes[channel] + static_cast<size_t>(y - top) * static_cast<size_t>(width);
  }
};

// Every row of `image`, without a copy.
inline RowWindow WholePage(const SeparatedImage& image) {
  RowWindow window{image.width, 0, image.height, {}};
  for (const std::vector<uint8_t>& plane : image.planes)
    window.planes.push_back(plane.data());
  return window;
}

}  // namespace inktrap::host
