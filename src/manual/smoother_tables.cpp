#include "manual/smoother_tables.h"

#include <cmath>

namespace inktrap {

namespace {

constexpr double kPi = 3.14159265;
constexpr double kHalfPi = 1.570796325;

// Indexed by dx^2 + dy^2 of a 5 x 5 neighbour; squares that no neighbour has are never read.
constexpr float kDistanceWeights[9] = {0.0f, 1.0f, 0.9f, 0.0f, 0.8f, 0.7f, 0.0f, 0.0f, 0.6f};

}  // namespace

void BuildDirectionKernel(DirectionKernel& kernel) {
  for (int32_t dy = -2; dy <= 2; ++dy) {
    for (int32_t dx = -2; dx <= 2; ++dx) {
      const int32_t k = (dy + 2) * kKernelSide + (dx + 2);
      const float distanceWeight = kDistanceWeights[dx * dx + dy * dy];
      const float angle =
          dx == 0 ? static_cast<float>(dy < 0 ? -kHalfPi : kHalfPi) : std::atan(static_cast<float>(dy) / dx);
      for (int32_t c = 0; c < kDirectionClasses; ++c) {
        float g = std::fabs(angle - static_cast<float>((c - 7) * kPi * 0.0625));
        // The fold compares against the double constant: a perpendicular neighbour thus lands just
        // below 90 whole degrees, and its similarity is 91/180 rather than one half.
        if (g > kHalfPi) g = static_cast<float>(kPi - g);
        const double degrees = std::trunc(g * 180.0 / kPi);
        const float similarity = static_cast<float>(1.0 - degrees / 180.0);
        kernel[k * kDirectionClasses + c] = similarity * distanceWeight;
      }
    }
  }
}

void BuildCrossPatterns(CrossPatterns& patterns) {
  // Angles in steps of 11.25 degrees, so that every entry is an exact multiple of 1/8: a half turn is 16
  // steps, a right angle 8. Neighbour k lies at atan2(dy, dx).
  constexpr int32_t kNeighbourSteps[kPatternCells] = {-12, -8, -4, 16, 0, 0, 12, 8, 4};
  for (int32_t c = 0; c < kDirectionClasses; ++c) {
    const bool axisAligned = c == 7 || c == 15;
    for (int32_t k = 0; k < kPatternCells; ++k) {
      float value = 0.0f;
      if (k != kPatternCentre) {
        int32_t across = ((kNeighbourSteps[k] - (c - 7)) % 16 + 16) % 16;
        if (across > 8) across = 16 - across;
        const bool diagonal = k % 2 == 0;
        // Beside a horizontal or vertical edge a diagonal neighbour already belongs to the other side.
        value = axisAligned && diagonal ? 1.0f : static_cast<float>(across) / 8.0f;
      }
      patterns[c * kPatternCells + k] = value;
    }
  }
}

}  // namespace inktrap
