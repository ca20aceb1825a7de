// Carries a channel's values from its own ink into its trap zone by repeated 3 x 3 averaging, so that the
// trap fades out across the zone instead of ending in a hard step.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>

#include "automatic/distance_table.h"
#include "inktrap/inktrap.h"
#include "interface/host_buffer.h"

namespace inktrap {

class InkSpreader {
 public:
  // Zone bytes: 0 outside the zone, kZoneSet inside it.
  static constexpr uint8_t kZoneSet = 255;
  // Depth of own ink, in pixels, from which a zone pixel may draw its value.
  static constexpr int32_t kReach = 2;

  explicit InkSpreader(HostMemory* memory) : memory_(memory) {}
  ~InkSpreader() { Release(); }
  InkSpreader(const InkSpreader&) = delete;
  InkSpreader& operator=(const InkSpreader&) = delete;

  // Takes both value planes for tiles of up to width x height from memory, and a row table from the heap;
  // 0, or 2 when one is refused (everything taken is given back).
  int32_t Init(int32_t width, int32_t height);
  // Gives both planes back; harmless when they are not held.
  void Release();
  // Spreads `plane` (width x height bytes, rows packed) in place over `passes` passes, where `zone` is not
  // 0, from the ink whose signed field (negative inside the ink) is `pixels`. The tile must fit Init's size.
  void SpreadInk(uint8_t* plane, const TrapPixel* pixels, const uint8_t* zone, int32_t width, int32_t height,
                 int32_t passes);

 private:
  // Columns first to last of one row hold its zone pixels; empty when last < first.
  struct Span {
    int32_t first;
    int32_t last;
  };

  struct ValuePlane {
    float** rows = nullptr;  // row y starts at y x initWidth
    float* values = nullptr;
  };

  int32_t TakePlane(ValuePlane& plane, std::optional<HostBuffer>& rowsBlock,
                    std::optional<HostBuffer>& valuesBlock);
  void SpreadPass();

  HostMemory* memory_;
  int32_t initWidth_ = 0;
  int32_t initHeight_ = 0;
  int32_t initArea_ = 0;
  // The passes swap the two views; the blocks stay where they were taken.
  ValuePlane output_;
  ValuePlane input_;
  std::optional<HostBuffer> outputRowsBlock_;
  std::optional<HostBuffer> outputBlock_;
  std::optional<HostBuffer> inputRowsBlock_;
  std::optional<HostBuffer> inputBlock_;
  std::unique_ptr<Span[]> zoneSpans_;  // one per row, from the heap
  int32_t width_ = 0;
  int32_t height_ = 0;
  const TrapPixel* pixels_ = nullptr;
  const uint8_t* zone_ = nullptr;
};

}  // namespace inktrap
