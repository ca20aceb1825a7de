// Masks grown and shrunk by a square reach, the page cut into bands of rows by the number of threads: the
// bands read the rows within reach beyond their edges, so a cut must never show in the result.
#include "mask_morphology.h"

#include <algorithm>
#include <cstdint>

#include <gtest/gtest.h>

namespace inktrap::cli {
namespace {

constexpr int32_t kWidth = 23;
constexpr int32_t kHeight = 61;

// Scattered dots and a few solid patches, one against the page's frame.
PageMask Scattered() {
  PageMask mask(static_cast<size_t>(kWidth) * kHeight, 0);
  for (int32_t y = 0; y < kHeight; ++y)
    for (int32_t x = 0; x < kWidth; ++x)
      mask[static_cast<size_t>(y * kWidth + x)] =
          (x * 37 + y * 11) % 29 == 0 || (x > 4 && x < 15 && y > 20 && y < 34) || (x < 6 && y > 50);
  return mask;
}

// Whether any pixel of the square of `reach` around (x, y), within the page, is `value`.
bool SquareHolds(const PageMask& mask, int32_t x, int32_t y, int32_t reach, uint8_t value) {
  for (int32_t ny = std::max(0, y - reach); ny <= std::min(kHeight - 1, y + reach); ++ny)
    for (int32_t nx = std::max(0, x - reach); nx <= std::min(kWidth - 1, x + reach); ++nx)
      if ((mask[static_cast<size_t>(ny * kWidth + nx)] != 0) == (value != 0)) return true;
  return false;
}

TEST(MaskMorphology, GrowsAndShrinksBySquaresOnAnyNumberOfThreads) {
  const PageMask mask = Scattered();
  for (const int32_t reach : {1, 3, 8})
    for (const unsigned threads : {1u, 2u, 3u, 7u}) {
      const PageMask grown = GrowMask(mask, kWidth, kHeight, reach, threads);
      const PageMask shrunk = ShrinkMask(mask, kWidth, kHeight, reach, threads);
      int64_t wrong = 0;
      for (int32_t y = 0; y < kHeight; ++y)
        for (int32_t x = 0; x < kWidth; ++x) {
          const auto i = static_cast<size_t>(y * kWidth + x);
          wrong += grown[i] != static_cast<uint8_t>(SquareHolds(mask, x, y, reach, 1));
          wrong += shrunk[i] != static_cast<uint8_t>(!SquareHolds(mask, x, y, reach, 0));
        }
      EXPECT_EQ(wrong, 0) << "reach " << reach << ", " << threads << " threads";
    }
}

}  // namespace
}  // namespace inktrap::cli
