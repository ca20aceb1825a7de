// A window of a page's rows as a page streamed through memory shows it: a copy of those rows alone, with
// rows of noise around it, so that a stage reading past its window reads nothing of the page.
#pragma once

#include <algorithm>
#include <cstdint>
#include <vector>

#include "io/row_window.h"
#include "io/separated_image.h"

namespace inktrap::cli {

inline constexpr int32_t kNoiseRows = 4;

struct CopiedRows {
  std::vector<std::vector<uint8_t>> planes;
  host::RowWindow window;
};

// Rows [top, bottom) of `page`, clipped to it.
inline CopiedRows CopyRows(const host::SeparatedImage& page, int32_t top, int32_t bottom) {
  top = std::max(0, top);
  bottom = std::min(page.height, bottom);
  const auto w = static_cast<size_t>(page.width);
  CopiedRows copy{{}, {page.width, top, bottom, {}}};
  for (const std::vector<uint8_t>& plane : page.planes) {
    std::vector<uint8_t>& rows =
        copy.planes.emplace_back(static_cast<size_t>(bottom - top + 2 * kNoiseRows) * w);
    for (size_t i = 0; i < rows.size(); ++i)
      rows[i] = static_cast<uint8_t>(i * 7919 % 251);
    std::copy(plane.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(top) * w),
              plane.begin() + static_cast<ptrdiff_t>(static_cast<size_t>(bottom) * w),
              rows.begin() + static_cast<ptrdiff_t>(kNoiseRows * w));
    copy.window.planes.push_back(rows.data() + kNoiseRows * w);
  }
  return copy;
}

}  // namespace inktrap::cli
