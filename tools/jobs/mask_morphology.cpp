#include "mask_morphology.h"

#include <algorithm>

#include "parallel_bands.h"

namespace inktrap::cli {

namespace {

// One row: 1 where a selected byte lies within `reach`, else 0.
void GrowRow(const uint8_t* in, uint8_t* out, int32_t count, int32_t reach, std::vector<int32_t>& sums) {
  sums.assign(static_cast<size_t>(count) + 1, 0);
  for (int32_t i = 0; i < count; ++i)
    sums[i + 1] = sums[i] + (in[i] != 0);
  for (int32_t i = 0; i < count; ++i) {
    const int32_t from = std::max(0, i - reach);
    const int32_t to = std::min(count, i + reach + 1);
    out[i] = sums[to] > sums[from];
  }
}

// Grows the pixels where `mask` is other than `outside` (the whole square around each) and writes 1 where
// the grown area is other than `outside`. Each band of rows grows the rows within `reach` of it along the
// rows, then slides a window of 2 × reach + 1 of them down its columns.
PageMask Grow(const PageMask& mask, int32_t width, int32_t height, int32_t reach, bool outside,
              unsigned threads) {
  PageMask grown(mask.size());
  const auto w = static_cast<size_t>(width);
  ForEachBand(height, threads, [&](int32_t top, int32_t bottom) {
    const int32_t from = std::max(0, top - reach);
    const int32_t to = std::min(height, bottom + reach);
    std::vector<uint8_t> selected(w);
    std::vector<uint8_t> rows(static_cast<size_t>(to - from) * w);
    std::vector<int32_t> sums;
    for (int32_t y = from; y < to; ++y) {
      const uint8_t* in = mask.data() + static_cast<size_t>(y) * w;
      for (size_t x = 0; x < w; ++x)
        selected[x] = (in[x] != 0) != outside;
      GrowRow(selected.data(), rows.data() + static_cast<size_t>(y - from) * w, width, reach, sums);
    }
    const auto row = [&](int32_t y) { return rows.data() + static_cast<size_t>(y - from) * w; };
    std::vector<int32_t> window(w, 0);
    for (int32_t y = from; y < std::min(to, top + reach); ++y)
      for (size_t x = 0; x < w; ++x)
        window[x] += row(y)[x];
    for (int32_t y = top; y < bottom; ++y) {
      if (y + reach < to)
        for (size_t x = 0; x < w; ++x)
          window[x] += row(y + reach)[x];
      if (y - reach - 1 >= from)
        for (size_t x = 0; x < w; ++x)
          window[x] -= row(y - reach - 1)[x];
      uint8_t* out = grown.data() + static_cast<size_t>(y) * w;
      for (size_t x = 0; x < w; ++x)
        out[x] = (window[x] > 0) != outside;
    }
  });
  return grown;
}

}  // namespace

PageMask GrowMask(const PageMask& mask, int32_t width, int32_t height, int32_t reach, unsigned threads) {
  return Grow(mask, width, height, reach, false, threads);
}

PageMask ShrinkMask(const PageMask& mask, int32_t width, int32_t height, int32_t reach, unsigned threads) {
  return Grow(mask, width, height, reach, true, threads);
}

}  // namespace inktrap::cli
