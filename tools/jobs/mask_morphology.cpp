#include "mask_morphology.h"

#include <algorithm>

namespace inktrap::cli {

namespace {

// One line of `count` bytes `stride` apart: 1 where a selected byte lies within `reach`, else 0.
void GrowLine(const uint8_t* in, uint8_t* out, int32_t count, size_t stride, int32_t reach,
              std::vector<int32_t>& sums) {
  sums.assign(static_cast<size_t>(count) + 1, 0);
  for (int32_t i = 0; i < count; ++i)
    sums[i + 1] = sums[i] + (in[i * stride] != 0);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t from = std::max(0, i - reach);
    const int32_t to = std::min(count, i + reach + 1);
    out[i * stride] = sums[to] > sums[from];
  }
}

}  // namespace

PageMask GrowMask(const PageMask& mask, int32_t width, int32_t height, int32_t reach) {
  PageMask rows(mask.size());
  PageMask grown(mask.size());
  std::vector<int32_t> sums;
  const auto w = static_cast<size_t>(width);
  for (int32_t y = 0; y < height; ++y)
    GrowLine(mask.data() + y * w, rows.data() + y * w, width, 1, reach, sums);
  for (int32_t x = 0; x < width; ++x)
    GrowLine(rows.data() + x, grown.data() + x, height, w, reach, sums);
  return grown;
}

PageMask ShrinkMask(const PageMask& mask, int32_t width, int32_t height, int32_t reach) {
  PageMask outside(mask.size());
  for (size_t i = 0; i < mask.size(); ++i)
    outside[i] = mask[i] == 0;
  PageMask shrunk = GrowMask(outside, width, height, reach);
  for (uint8_t& pixel : shrunk)
    pixel = pixel == 0;
  return shrunk;
}

}  // namespace inktrap::cli
