// The copy floor: the channel reads and writes of one AutoTrap replayed with no trapping between them,
// the least a trapping call can cost through the in-memory host.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "memory_raster.h"

namespace inktrap::bench {

// The ReadChannel and WriteChannel calls that `trap` makes on `raster`, in call order, recorded with the
// raster's log on. The raster is left as `trap` leaves it, with its log off and empty.
std::vector<host::RasterCall> RecordTransfers(host::MemoryRaster& raster, const std::function<void()>& trap);

class CopyFloor {
 public:
  CopyFloor(std::vector<host::RasterCall> transfers, int32_t channelCount);

  // Replays the calls in order: each read into a buffer kept per channel, each write from the rows of the
  // latest read of that channel that holds its rectangle, copied out as the engine copies a tile's core,
  // so the raster is written back unchanged.
  void Replay(host::MemoryRaster& raster);

  size_t TransferCount() const { return transfers_.size(); }

 private:
  struct LastRead {
    Rect rect{0, 0, 0, 0};
    std::vector<uint8_t> pixels;
  };

  std::vector<host::RasterCall> transfers_;
  std::vector<LastRead> reads_;  // [0] is channel -1
  std::vector<uint8_t> writeBuffer_;
};

}  // namespace inktrap::bench
