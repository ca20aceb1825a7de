#include "automatic/ink_spreader.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstring>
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
  zoneSpans_.reset(new (std::nothrow) Span[static_cast<size_t>(height)]);
  if (zoneSpans_ == nullptr) {
    Release();
    return 2;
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
  if (plane.values == nullptr) return 2;
  std::memset(plane.values, 0, static_cast<size_t>(initArea_) * sizeof(float));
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
  zoneSpans_.reset();
}

void InkSpreader::SpreadInk(uint8_t* plane, const TrapPixel* pixels, const uint8_t* zone, int32_t width,
                            int32_t height, int32_t passes) {
  if (output_.rows == nullptr || width <= 0 || height <= 0) return;
  width_ = width;
  height_ = height;
  pixels_ = pixels;
  zone_ = zone;
  // A pass reads only the zone and its 3 x 3 surroundings, so the work is bounded by each row's zone span.
  bool anyZone = false;
  for (int32_t y = 0; y < height; ++y) {
    const uint8_t* zoneRow = zone + static_cast<ptrdiff_t>(y) * width;
    Span& span = zoneSpans_[y];
    span = {width, -1};
    for (int32_t x = 0; x < width; ++x) {
      if (zoneRow[x] == 0) continue;
      span.first = std::min(span.first, x);
      span.last = x;
    }
    anyZone = anyZone || span.last >= 0;
  }
  if (!anyZone) return;
  for (int32_t y = 0; y < height; ++y) {
    // Values are read only next to the zone: the spans of this row and its two neighbours, one wider.
    int32_t first = width;
    int32_t last = -1;
    for (int32_t ny = std::max(y - 1, 0); ny <= std::min(y + 1, height - 1); ++ny) {
      first = std::min(first, zoneSpans_[ny].first - 1);
      last = std::max(last, zoneSpans_[ny].last + 1);
    }
    first = std::max(first, 0);
    last = std::min(last, width - 1);
    const uint8_t* bytes = plane + static_cast<ptrdiff_t>(y) * width;
    float* out = output_.rows[y];
    float* in = input_.rows[y];
    for (int32_t x = first; x <= last; ++x)
      out[x] = in[x] = static_cast<float>(bytes[x]) / 255.0f;
  }
  // Swapping the planes instead of copying output into input is exact: every pixel a pass may change is
  // written in every pass, and the others hold the same value in both planes.
  for (int32_t pass = 0; pass < passes; ++pass) {
    std::swap(output_, input_);
    SpreadPass();
  }
  // Only zone pixels can have changed; the rest keep their bytes untouched.
  for (int32_t y = 0; y < height; ++y) {
    uint8_t* bytes = plane + static_cast<ptrdiff_t>(y) * width;
    const uint8_t* zoneRow = zone + static_cast<ptrdiff_t>(y) * width;
    const float* out = output_.rows[y];
    for (int32_t x = zoneSpans_[y].first; x <= zoneSpans_[y].last; ++x) {
      if (zoneRow[x] == 0) continue;
      const float value = std::floor(out[x] * 255.0f + 0.5f);
      bytes[x] = static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
    }
  }
}

void InkSpreader::SpreadPass() {
  for (int32_t y = 0; y < height_; ++y) {
    const ptrdiff_t rowStart = static_cast<ptrdiff_t>(y) * width_;
    const uint8_t* zoneRow = zone_ + rowStart;
    const TrapPixel* pixelRow = pixels_ + rowStart;
    const int32_t y0 = std::max(y - 1, 0);
    const int32_t y1 = std::min(y + 1, height_ - 1);
    float* out = output_.rows[y];
    const float* in = input_.rows[y];
    for (int32_t x = zoneSpans_[y].first; x <= zoneSpans_[y].last; ++x) {
      if (zoneRow[x] == 0) continue;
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
      float sum = 0.0f;
      float count = 0.0f;
      for (int32_t ny = y0; ny <= y1; ++ny) {
        const ptrdiff_t neighbourRow = static_cast<ptrdiff_t>(ny) * width_;
        const float* values = input_.rows[ny];
        for (int32_t nx = x0; nx <= x1; ++nx) {
          const double dn = pixels_[neighbourRow + nx].distance;
          bool counts;
          if (fringe) {
            counts = dn <= d;
          } else {
            counts = zone_[neighbourRow + nx] != kZoneSet || anyZoneNeighbour || dn < d;
          }
          if (counts) {
            sum += values[nx];
            count += 1.0f;
          }
        }
      }
      out[x] = count == 0.0f ? in[x] : std::clamp(sum / count, 0.0f, 1.0f);
    }
  }
}

}  // namespace inktrap
