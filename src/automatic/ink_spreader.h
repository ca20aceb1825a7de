// Carries a channel's values from its own ink into its trap zone by repeated 3 x 3 averaging, so that the
// trap fades out across the zone instead of ending in a hard step.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>

#include "automatic/distance_table.h"
#include "inktrap/inktrap.h"
#include "interface/host_buffer.h"

namespace inktrap {

// The first column from x on, before `end`, whose zone byte is not 0, or end. Zones are thin bands, so
// most of a row is passed over eight bytes at a time.
inline int32_t NextZonePixel(const uint8_t* zoneRow, int32_t x, int32_t end) {
  for (; x + 8 <= end; x += 8) {
    uint64_t word;
    std::memcpy(&word, zoneRow + x, sizeof word);
    if (word != 0) break;
  }
  while (x < end && zoneRow[x] == 0)
    ++x;
  return x;
}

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
  // A pixel that every pass averages: where its value lies in the planes, and which of its 3 x 3
  // neighbours count (bit 3 x (dy + 1) + dx + 1, the order in which they are summed). Which neighbours
  // count depends on the field and the zone only, so it is decided once per spread, not once per pass.
  struct Averaged {
    int32_t at;  // in the value planes: y x initWidth + x
    uint16_t neighbours;
    uint8_t count;  // of the neighbours that count
  };

  struct ValuePlane {
    float** rows = nullptr;  // row y starts at y x initWidth
    float* values = nullptr;
  };

  int32_t TakePlane(ValuePlane& plane, std::optional<HostBuffer>& rowsBlock,
                    std::optional<HostBuffer>& valuesBlock);
  // Lists the pixels that the passes average; false when there are none.
  bool ListAveraged();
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
  std::unique_ptr<Averaged[]> averaged_;  // up to one per pixel, from the heap
  int32_t averagedCount_ = 0;
  ptrdiff_t neighbourOffsets_[9] = {};  // in the value planes, by neighbour bit
  int32_t width_ = 0;
  int32_t height_ = 0;
  const TrapPixel* pixels_ = nullptr;
  const uint8_t* zone_ = nullptr;
};

}  // namespace inktrap
