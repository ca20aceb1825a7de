// Masks of a page (one byte per pixel, non-zero selected) grown or shrunk by a distance.
#pragma once

#include <cstdint>
#include <vector>

#include "parallel_bands.h"

namespace inktrap::cli {

using PageMask = std::vector<uint8_t>;

// Every pixel within `reach` pixels of a selected one, along rows, columns and diagonals (a square of
// 2 × reach + 1 around each), is selected: 1 in the result, 0 elsewhere.
PageMask GrowMask(const PageMask& mask, int32_t width, int32_t height, int32_t reach,
                  unsigned threads = AllThreads());

// The pixels whose whole square of 2 × reach + 1 lies selected; the page's frame counts as selected, so
// that an area running off the page keeps its extent there.
PageMask ShrinkMask(const PageMask& mask, int32_t width, int32_t height, int32_t reach,
                    unsigned threads = AllThreads());

}  // namespace inktrap::cli
