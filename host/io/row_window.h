// Consecutive rows of a page's planes: how a page streamed through memory shows itself, a few rows at a
// time, to the stages that read it in order from the top.
#pragma once

#include <algorithm>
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

// Sorts rows [top, bottom) of a page `height` rows tall, rows [0, top) having come before, by the rows of
// squares of a picture `factor` times smaller (its last row of squares shorter), in page order:
// `carry(from, to)` takes rows whose row of squares began before them or ends after them,
// `drawCarried(y)` follows the carried rows that complete picture row y, and `drawWhole(begin, end)` takes
// the picture rows whose page rows all lie in [top, bottom).
template <typename Carry, typename DrawCarried, typename DrawWhole>
void SplitIntoSquareRows(int32_t top, int32_t bottom, int32_t height, int32_t factor, const Carry& carry,
                         const DrawCarried& drawCarried, const DrawWhole& drawWhole) {
  const int64_t f = factor;
  // The picture rows complete once page rows [0, rows) are in.
  const auto complete = [&](int64_t rows) { return rows == height ? (rows + f - 1) / f : rows / f; };
  int64_t begin = complete(top);
  const int64_t end = complete(bottom);
  if (top % f != 0 && end > begin) {
    carry(top, static_cast<int32_t>(std::min((begin + 1) * f, int64_t{height})));
    drawCarried(static_cast<int32_t>(begin++));
  }
  if (end > begin) drawWhole(static_cast<int32_t>(begin), static_cast<int32_t>(end));
  if (const int64_t rest = std::max(int64_t{top}, end * f); rest < bottom)
    carry(static_cast<int32_t>(rest), bottom);
}

}  // namespace inktrap::host
