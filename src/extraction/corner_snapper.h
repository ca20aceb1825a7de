// Moving a break point onto the nearest ink corner: a Harris detector run over the orientation field of
// all channels at once, in a small window around the point.
#pragma once

#include <array>
#include <cstdint>

namespace inktrap {

// Weights of a 5 x 5 neighbourhood, row-major.
using NeighbourhoodKernel = std::array<double, 25>;

// Per pixel of a window (row-major at `width`), the orientation of the summed channel gradients as a
// vector whose angle is half that of the gradients' structure tensor, so that opposite gradients agree.
// `gx` and `gy` must hold width x height entries; the one-pixel border is left as it is.
void ComputeOrientationField(const uint8_t* const* windows, int32_t channelCount, int32_t width,
                             int32_t height, float* gx, float* gy);

// Gaussian weights of standard deviation 1 centred at (2.5, 2.5), summing to 1. The centre lies half a
// pixel off the middle cell, so responses lean half a pixel towards larger rows and columns.
NeighbourhoodKernel MakeGaussianKernel();

// Corner response and non-maximum suppression over one window's orientation field. The caller owns the
// planes, each of width x height entries; `response` and `cornerMap` must start zeroed.
struct CornerDetector {
  // Responses below this count as no corner at all.
  static constexpr int32_t kMinResponse = 5000;
  static constexpr int32_t kRadius = 2;

  int32_t width;
  int32_t height;
  const float* gx;
  const float* gy;
  int32_t* response;
  uint8_t* cornerMap;

  // Harris response with k = 0.05 at every pixel at least kRadius from the border, truncated toward zero
  // and saturated to the int32 range (strong alternating fields exceed it); responses below kMinResponse
  // become 0.
  void ComputeResponse(const NeighbourhoodKernel& kernel);
  // 255 in the corner map where IsLocalMaximum holds, else 0, over the same pixels.
  void SuppressNonMaxima();
  // Non-zero and not exceeded by any response in its 5 x 5 neighbourhood: equal neighbours are both maxima.
  // The pixel must lie at least kRadius from the border.
  bool IsLocalMaximum(int32_t row, int32_t column) const;
};

// Looks for the corner nearest to (column, row) in grid steps (sum of column and row distances) among the
// channel windows, each width x height bytes packed at `width`. The first nearest corner in row-major
// order wins. When one lies within `searchRadius` steps, moves (column, row) onto it and returns true;
// otherwise, or when there is no channel or the working planes cannot be had, returns false.
bool SnapToCorner(const uint8_t* const* windows, int32_t channelCount, int32_t width, int32_t height,
                  int32_t searchRadius, int32_t& column, int32_t& row);

}  // namespace inktrap
