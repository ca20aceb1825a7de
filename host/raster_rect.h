// Rectangles of a raster as the library hands them to a host: corners anywhere in int32, right and bottom
// exclusive, pixel buffers packed at the rectangle's width.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>

#include "inktrap/inktrap.h"

namespace inktrap::host {

inline bool IsEmpty(const Rect& rect) {
  return rect.right <= rect.left || rect.bottom <= rect.top;
}

// In 64 bits: a rectangle's corners may lie anywhere in int32.
inline int64_t RectWidth(const Rect& rect) {
  return int64_t{rect.right} - rect.left;
}

inline size_t RectArea(const Rect& rect) {
  return static_cast<size_t>(RectWidth(rect) * (int64_t{rect.bottom} - rect.top));
}

// Visits the rows of `rect` that lie in a width × height raster, with the in-raster columns [x0, x1) and
// the offset of the row's first byte in the packed buffer. Columns outside are the caller's concern.
template <typename RowSpan>
void ForEachRowSpan(const Rect& rect, int32_t width, int32_t height, RowSpan rowSpan) {
  const int32_t x0 = std::clamp(rect.left, 0, width);
  const int32_t x1 = std::clamp(rect.right, 0, width);
  const int32_t y0 = std::clamp(rect.top, 0, height);
  const int32_t y1 = std::clamp(rect.bottom, 0, height);
  if (x1 <= x0) return;
  const int64_t stride = RectWidth(rect);
  for (int32_t y = y0; y < y1; ++y) {
    const int64_t rowStart = (int64_t{y} - rect.top) * stride;
    rowSpan(y, x0, x1, static_cast<size_t>(rowStart + (int64_t{x0} - rect.left)));
  }
}

}  // namespace inktrap::host
