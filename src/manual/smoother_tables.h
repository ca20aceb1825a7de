// The two constant tables of TrapEdgeSmoother: how strongly a 5 x 5 neighbour's direction agrees with an
// edge of each direction class, and how far each 3 x 3 neighbour lies across such an edge.
#pragma once

#include <array>
#include <cstdint>

namespace inktrap {

// Sixteen directions 11.25 degrees apart; class c runs at (c - 7) x 11.25 degrees, x to the right and y
// downward, so class 7 is horizontal and class 15 vertical.
inline constexpr int32_t kDirectionClasses = 16;
inline constexpr int32_t kHorizontalClass = 7;
inline constexpr int32_t kVerticalClass = 15;
inline constexpr int32_t kKernelSide = 5;
inline constexpr int32_t kKernelCells = kKernelSide * kKernelSide;
// Neighbour positions of a 3 x 3 pattern, row by row; the pixel itself is kPatternCentre.
inline constexpr int32_t kPatternCells = 9;
inline constexpr int32_t kPatternCentre = 4;

// Entry k * kDirectionClasses + c for neighbour k = (dy + 2) * 5 + (dx + 2).
using DirectionKernel = std::array<float, kKernelCells * kDirectionClasses>;
// Entry c * kPatternCells + k; the centre entry is 0 and never read.
using CrossPatterns = std::array<float, kDirectionClasses * kPatternCells>;

void BuildDirectionKernel(DirectionKernel& kernel);
void BuildCrossPatterns(CrossPatterns& patterns);

}  // namespace inktrap
