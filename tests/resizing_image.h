// A host over the reference raster whose size changes under the library: Width and Height answer from
// lists of their own.
#pragma once

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

#include "inktrap/inktrap.h"
#include "memory_raster.h"

namespace inktrap::test {

// Everything but the size goes to the raster. Each call takes the next entry, the last one repeated.
class ResizingImage final : public HostImage {
 public:
  ResizingImage(host::MemoryRaster& raster, std::vector<int32_t> widths, std::vector<int32_t> heights)
      : raster_(raster), widths_(std::move(widths)), heights_(std::move(heights)) {}
  int32_t Width() override { return Next(widths_, widthCalls_); }
  int32_t Height() override { return Next(heights_, heightCalls_); }
  void GetBounds(Rect* bounds) override { raster_.GetBounds(bounds); }
  void Prepare(int32_t a, int32_t b) override { raster_.Prepare(a, b); }
  bool ReadChannel(uint8_t* buffer, int32_t channel, const Rect* rect, int32_t mode) override {
    return raster_.ReadChannel(buffer, channel, rect, mode);
  }
  bool WriteChannel(const uint8_t* buffer, int32_t channel, const Rect* rect) override {
    return raster_.WriteChannel(buffer, channel, rect);
  }
  void ReadMask(uint8_t* buffer, const Rect* rect) override { raster_.ReadMask(buffer, rect); }
  void ReadMarkers(uint8_t* buffer, const Rect* rect, int32_t mode) override {
    raster_.ReadMarkers(buffer, rect, mode);
  }
  int32_t SizeCalls() const { return widthCalls_ + heightCalls_; }

 private:
  static int32_t Next(const std::vector<int32_t>& values, int32_t& calls) {
    const size_t k = std::min(static_cast<size_t>(calls++), values.size() - 1);
    return values[k];
  }

  host::MemoryRaster& raster_;
  std::vector<int32_t> widths_;
  std::vector<int32_t> heights_;
  int32_t widthCalls_ = 0;
  int32_t heightCalls_ = 0;
};

}  // namespace inktrap::test
