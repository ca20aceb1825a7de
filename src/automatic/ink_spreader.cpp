#include "automatic/ink_spreader.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstddef>
#include <new>
#include <utility>

namespace inktrap {
int32_t InkSpreader::Init(int32_t width, int32_t height) {
  Release();
  // A plane too large for the host's 32-bit request is refused without asking.
  if (width < 0 || height < 0 || int64_t{width} * height * int64_t{sizeof(float)} > INT32_MAX) return 2;
  initWidth_ = width;
  initHeight_ = height;
  initArea_ = width * height;
  if (TakePlane(output_, outputRowsBlock_, outputBlock_) != 0 ||
      TakePlane(input_, inputRowsBlock_, inputBlock_) != 0) {
    Release();
    return 2;
  }
  averaged_.reset(new (std::nothrow) Averaged[static_cast<size_t>(initArea_)]);
  if (averaged_ == nullptr) {
    Release();
    return 2;
  }
  for (int32_t dy = -1; dy <= 1; ++dy) {
    for (int32_t dx = -1; dx <= 1; ++dx)
      neighbourOffsets_[3 * (dy + 1) + dx + 1] = static_cast<ptrdiff_t>(dy) * initWidth_ + dx;
  }
  return 0;
}

int32_t InkSpreader::TakePlane(ValuePlane& plane, std::optional<HostBuffer>& rowsBlock,
                               std::optional<HostBuffer>& valuesBlock) {
  rowsBlock.emplace(*memory_, initHeight_ * int64_t{sizeof(float*)});
  plane.rows = reinterpret_cast<float**>(rowsBlock->Bytes());
  if (plane.rows == nullptr) return 2;
  valuesBlock.emplace(*memory_, initArea_ * int64_t{sizeof(float)});
  plane.values = reinterpret_cast<float*>(valuesBlock->Bytes());
  // Not cleared: SpreadInk sets every value a pass reads before the passes.
  if (plane.values == nullptr) return 2;
  for (int32_t y = 0; y < initHeight_; ++y)
    plane.rows[y] = plane.values + static_cast<ptrdiff_t>(y) * initWidth_;
  return 0;
}

void InkSpreader::Release() {
  output_ = {};
  input_ = {};
  outputRowsBlock_.reset();
  outputBlock_.reset();
  inputRowsBlock_.reset();
  inputBlock_.reset();
  averaged_.reset();
  averagedCount_ = 0;
}

void InkSpreader::SpreadInk(uint8_t* plane, const TrapPixel* pixels, const uint8_t* zone, int32_t width,
                            int32_t height, int32_t passes) {
  if (output_.rows == nullptr || width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  pixels_ = pixels;
  zone_ = zone;
  // Only the averaged pixels can change: any other zone pixel gets back the byte it had, since
  // floor(b / 255 x 255 + 0.5) is b for every byte b in single precision.
  if (!ListAveraged()) return;
  // A pass reads only the averaged pixels' 3 x 3 surroundings.
  for (int32_t i = 0; i < averagedCount_; ++i) {
    const Averaged& pixel = averaged_[i];
    const int32_t y = pixel.at / initWidth_;
    const int32_t x = pixel.at - y * initWidth_;
    for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
      const uint8_t* bytes = plane + static_cast<ptrdiff_t>(ny) * width;
      float* out = output_.rows[ny];
      float* in = input_.rows[ny];
      for (int32_t nx = std::max(x - 1, 0); nx <= std::min(x + 1, width - 1); ++nx)
        out[nx] = in[nx] = static_cast<float>(bytes[nx]) / 255.0f;
    }
  }
  // Swapping the planes instead of copying output into input is exact: every pixel a pass may change is
  // written in every pass, and the others hold the same value in both planes.
  for (int32_t pass = 0; pass < passes; ++pass) {
    std::swap(output_, input_);
    SpreadPass();
  }
  const float* out = output_.values;
  for (int32_t i = 0; i < averagedCount_; ++i) {
    const float value = std::floor(out[averaged_[i].at] * 255.0f + 0.5f);
    const int32_t y = averaged_[i].at / initWidth_;
    const int32_t x = averaged_[i].at - y * initWidth_;
    plane[static_cast<ptrdiff_t>(y) * width + x] = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
  }
}

bool InkSpreader::ListAveraged() {
  averagedCount_ = 0;
  for (int32_t y = 0; y < height_; ++y) {
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * width_;
    const uint8_t* zoneRow = zone_ + rowStart;
    const TrapPixel* pixelRow = pixels_ + rowStart;
    const int32_t y0 = std::max(y - 1, 0);
    const int32_t y1 = std::min(y + 1, height_ - 1);
    for (int32_t x = NextZonePixel(zoneRow, 0, width_); x < width_;
         x = NextZonePixel(zoneRow, x + 1, width_)) {
      const Edge* edge = pixelRow[x].edge;
      if (edge == nullptr || edge->trapSpec.trapWidth == 0 || edge->trapSpec.trapMode == 0) continue;
      const double limit = edge->trapSpec.trapWidth + 3;
      const double d = pixelRow[x].distance;
      const bool fringe = d < 0;
      if (fringe ? -d > kReach : d > limit) continue;
      // Far out in the zone every zone neighbour may give; nearer in only those nearer the own ink, so the
      // values fall off away from the ink.
      const bool anyZoneNeighbour = std::fabs(d) >= std::max(limit - 0.6, 1.0);
      const int32_t x0 = std::max(x - 1, 0);
      const int32_t x1 = std::min(x + 1, width_ - 1);
      uint16_t neighbours = 0;
      for (int32_t ny = y0; ny <= y1; ++ny) {
        const ptrdiff_t neighbourRow = static_cast<ptrdiff_t>(ny) * width_;
        for (int32_t nx = x0; nx <= x1; ++nx) {
          const double dn = pixels_[neighbourRow + nx].distance;
          const bool counts =
              fringe ? dn <= d : zone_[neighbourRow + nx] != kZoneSet || anyZoneNeighbour || dn < d;
          if (counts) neighbours |= static_cast<uint16_t>(1u << (3 * (ny - y + 1) + nx - x + 1));
        }
      }
      averaged_[averagedCount_++] = {static_cast<int32_t>(y * initWidth_ + x), neighbours,
                                     static_cast<uint8_t>(std::popcount(neighbours))};
    }
  }
  return averagedCount_ > 0;
}

void InkSpreader::SpreadPass() {
  const float* in = input_.values;
  float* out = output_.values;
  // The two planes are separate host blocks, likely at the same offset within a page; a load right after
  // a store to the same index of the other plane would wait for it. Storing a batch of results only after
  // all its loads keeps them apart.
  constexpr int32_t kBatch = 64;
  float results[kBatch];
  for (int32_t first = 0; first < averagedCount_; first += kBatch) {
    const int32_t count = std::min(kBatch, averagedCount_ - first);
    for (int32_t i = 0; i < count; ++i) {
      const Averaged& pixel = averaged_[first + i];
      // Summed in row order, as single-precision sums depend on the order; adding 0 for a neighbour that
      // does not count changes no sum.
      float sum = 0.0f;
      for (int32_t k = 0; k < 9; ++k) {
        const bool counts = (pixel.neighbours >> k & 1u) != 0;
        const float value = in[pixel.at + (counts ? neighbourOffsets_[k] : 0)];
        sum += counts ? value : 0.0f;
      }
      // A table rather than a conversion per pass: int-to-float conversions carry a false dependency on
      // their target register.
      constexpr float kCounts[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
      const float count = kCounts[pixel.count];
      results[i] = count == 0.0f ? in[pixel.at] : std::clamp(sum / count, 0.0f, 1.0f);
    }
    for (int32_t i = 0; i < count; ++i)
      out[averaged_[first + i].at] = results[i];
  }
}

}  // namespace inktrap
