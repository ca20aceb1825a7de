/*
 * Moves a point onto the nearest corner found in a small window of several channels. The gradients
 * of the channels are merged into one orientation vector per pixel, the vectors around a pixel are
 * weighted into a corner response, and the response peaks become a 0 or 255 map that is scanned
 * for the nearest corner. Each stage reads planes filled by the one before, so their order is
 * fixed.
 */
#include "extraction/corner_snapper.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>
#include <new>

namespace inktrap {

namespace {

constexpr double kHarrisK = 0.05;

// Gives null instead of throwing when memory runs out. The zero fill matters: the stages skip the
// window's border, yet later ones read it as neighbours.
template <typename T>
std::unique_ptr<T[]> ZeroedPlane(size_t count) {
  return std::unique_ptr<T[]>(new (std::nothrow) T[count]());
}

}  // namespace

void ComputeOrientationField(const uint8_t* const* windows, int32_t channelCount, int32_t width,
                             int32_t height, float* gx, float* gy) {
  const auto stride = static_cast<ptrdiff_t>(width);
  const auto count = static_cast<float>(channelCount);
  for (int32_t i = 1; i < height - 1; ++i) {
    const ptrdiff_t rowStart = i * stride;
    for (int32_t j = 1; j < width - 1; ++j) {
      float sxx = 0.0f;
      float syy = 0.0f;
      float sxy = 0.0f;
      for (int32_t k = 0; k < channelCount; ++k) {
        const uint8_t* pixel = windows[k] + rowStart + j;
        const int32_t dx = pixel[1] - pixel[-1];
        const int32_t dy = pixel[stride] - pixel[-stride];
        // A squared difference is at most 65025, so even 104 channels sum to 6762600, below the
        // 2^24 up to which a float holds every whole number.
        sxx += static_cast<float>(dx * dx);
        syy += static_cast<float>(dy * dy);
        sxy += static_cast<float>(dx * dy);
      }
      const float d = sxx - syy;
      const float g = 2.0f * sxy;
      // The sums are whole numbers held exactly, so a flat pixel has d = g = 0 and magnitude 0, and its
      // angle does not matter.
      const float magnitude = std::sqrt(std::sqrt(d * d + g * g)) / count;
      // With one channel, dx = 10 and dx = -10 both give d = 100 and angle 0, hence the vector
      // (10, 0); dy = 10 or -10 gives d = -100 and a quarter turn, hence about (0, 10).
      const float angle = std::atan2(g, d) * 0.5f;
      gx[rowStart + j] = magnitude * std::cos(angle);
      gy[rowStart + j] = magnitude * std::sin(angle);
    }
  }
}

NeighbourhoodKernel MakeGaussianKernel() {
  NeighbourhoodKernel kernel{};
  double sum = 0.0;
  for (int32_t a = 0; a < 5; ++a) {
    for (int32_t b = 0; b < 5; ++b) {
      // Cells 2 and 3 lie equally far from 2.5, so four cells share the largest weight.
      const double da = a - 2.5;
      const double db = b - 2.5;
      kernel[a * 5 + b] = std::exp(-(da * da + db * db) / 2.0);
      sum += kernel[a * 5 + b];
    }
  }
  for (double& weight : kernel)
    weight /= sum;
  return kernel;
}

void CornerDetector::ComputeResponse(const NeighbourhoodKernel& kernel) {
  const auto stride = static_cast<ptrdiff_t>(width);
  constexpr auto kLowest = static_cast<double>(std::numeric_limits<int32_t>::min());
  constexpr auto kHighest = static_cast<double>(std::numeric_limits<int32_t>::max());
  for (int32_t i = kRadius; i < height - kRadius; ++i) {
    for (int32_t j = kRadius; j < width - kRadius; ++j) {
      double a = 0.0;
      double b = 0.0;
      double c = 0.0;
      for (int32_t ka = 0; ka < 5; ++ka) {
        const ptrdiff_t start = (i + ka - kRadius) * stride + (j - kRadius);
        const float* rowX = gx + start;
        const float* rowY = gy + start;
        const double* weights = kernel.data() + ka * 5;
        for (int32_t kb = 0; kb < 5; ++kb) {
          const double x = rowX[kb];
          const double y = rowY[kb];
          a += weights[kb] * (y * y);
          b += weights[kb] * (x * x);
          c += weights[kb] * (x * y);
        }
      }
      const double trace = a + b;
      // A neighbourhood with one direction has no determinant: a = 0, b = 100 gives -500, which
      // becomes 0. Two directions in balance, a = b = 200 with c = 0, give 40000 - 8000 = 32000,
      // which is kept.
      const double harris = a * b - c * c - kHarrisK * trace * trace;
      // Clamping has to come before the cast, since converting a double outside the int32 range is
      // undefined.
      const auto value = static_cast<int32_t>(std::clamp(harris, kLowest, kHighest));
      response[i * stride + j] = value < kMinResponse ? 0 : value;
    }
  }
}

bool CornerDetector::IsLocalMaximum(int32_t row, int32_t column) const {
  const auto stride = static_cast<ptrdiff_t>(width);
  const int32_t centre = response[row * stride + column];
  // Without this test a flat area of zeros would count as a maximum everywhere.
  if (centre == 0) return false;
  for (int32_t i = row - kRadius; i <= row + kRadius; ++i) {
    const int32_t* line = response + i * stride;
    for (int32_t j = column - kRadius; j <= column + kRadius; ++j) {
      if (line[j] > centre) return false;
    }
  }
  return true;
}

// Needs the whole response plane finished, because each test looks two rows ahead.
void CornerDetector::SuppressNonMaxima() {
  const auto stride = static_cast<ptrdiff_t>(width);
  for (int32_t i = kRadius; i < height - kRadius; ++i) {
    uint8_t* line = cornerMap + i * stride;
    for (int32_t j = kRadius; j < width - kRadius; ++j)
      line[j] = IsLocalMaximum(i, j) ? 255 : 0;
  }
}

bool SnapToCorner(const uint8_t* const* windows, int32_t channelCount, int32_t width, int32_t height,
                  int32_t searchRadius, int32_t& column, int32_t& row) {
  // Below 5 x 5 no pixel has a full neighbourhood, so there can be no corner.
  if (channelCount <= 0 || width < 5 || height < 5) return false;
  const size_t count = static_cast<size_t>(width) * static_cast<size_t>(height);
  const auto gx = ZeroedPlane<float>(count);
  const auto gy = ZeroedPlane<float>(count);
  const auto response = ZeroedPlane<int32_t>(count);
  const auto cornerMap = ZeroedPlane<uint8_t>(count);
  if (!gx || !gy || !response || !cornerMap) return false;

  ComputeOrientationField(windows, channelCount, width, height, gx.get(), gy.get());
  CornerDetector detector{width, height, gx.get(), gy.get(), response.get(), cornerMap.get()};
  detector.ComputeResponse(MakeGaussianKernel());
  detector.SuppressNonMaxima();

  int32_t bestDistance = -1;
  int32_t bestColumn = 0;
  int32_t bestRow = 0;
  for (int32_t i = 0; i < height; ++i) {
    const uint8_t* line = cornerMap.get() + static_cast<ptrdiff_t>(i) * width;
    for (int32_t j = 0; j < width; ++j) {
      if (line[j] == 0) continue;
      // A corner 3 columns and 2 rows away is 5 steps off, so a search radius of 5 captures it and
      // 4 does not.
      const int32_t distance = std::abs(column - j) + std::abs(row - i);
      if (bestDistance < 0 || distance < bestDistance) {
        bestDistance = distance;
        bestColumn = j;
        bestRow = i;
      }
    }
  }
  if (bestDistance < 0 || bestDistance > searchRadius) return false;
  column = bestColumn;
  row = bestRow;
  return true;
}

}  // namespace inktrap
