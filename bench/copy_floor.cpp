/*
 * Captures the channel transfers a callback makes on a raster, then plays them back without the
 * work between them. RecordTransfers filters the raster's log, and its result feeds the CopyFloor
 * constructor. Replay walks that list, keeping the last rectangle and pixels read per channel to
 * supply later writes.
 */
#include "copy_floor.h"

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <utility>

namespace inktrap::bench {

namespace {

using host::RasterCall;
using host::RasterOp;

int64_t Area(const Rect& r) {
  // An inverted side counts as 0, and the product is taken in 64 bits so large rectangles do not
  // overflow.
  return std::max(0, r.right - r.left) * static_cast<int64_t>(std::max(0, r.bottom - r.top));
}

bool Contains(const Rect& outer, const Rect& inner) {
  return outer.left <= inner.left && outer.top <= inner.top && inner.right <= outer.right &&
         inner.bottom <= outer.bottom;
}

}  // namespace

std::vector<RasterCall> RecordTransfers(host::MemoryRaster& raster, const std::function<void()>& trap) {
  raster.ClearCalls();
  raster.SetLogging(true);
  trap();
  raster.SetLogging(false);
  std::vector<RasterCall> transfers;
  for (const RasterCall& call : raster.Calls())
    if (call.op == RasterOp::kReadChannel || call.op == RasterOp::kWriteChannel) transfers.push_back(call);
  raster.ClearCalls();
  return transfers;
}

// Replay indexes by channel + 1, hence the extra slot: with 6 channels, -1 to 5 use slots 0 to 6.
CopyFloor::CopyFloor(std::vector<RasterCall> transfers, int32_t channelCount)
    : transfers_(std::move(transfers)), reads_(static_cast<size_t>(channelCount) + 1) {}

void CopyFloor::Replay(host::MemoryRaster& raster) {
  for (const RasterCall& call : transfers_) {
    LastRead& last = reads_[static_cast<size_t>(call.channel + 1)];
    const Rect& rect = call.rect;
    if (call.op == RasterOp::kReadChannel) {
      last.rect = rect;
      last.pixels.resize(static_cast<size_t>(Area(rect)));
      raster.ReadChannel(last.pixels.data(), call.channel, &rect, call.mode);
      continue;
    }
    const int32_t width = rect.right - rect.left;
    writeBuffer_.resize(static_cast<size_t>(Area(rect)));
    if (Area(rect) > 0 && Contains(last.rect, rect)) {
      // Kept rows lie the read's width apart: for a read spanning 0 to 1240 and a write 20 to
      // 1220, each row copies 1200 bytes from offset 20.
      const int32_t stride = last.rect.right - last.rect.left;
      for (int32_t row = rect.top; row < rect.bottom; ++row)
        std::memcpy(writeBuffer_.data() + static_cast<ptrdiff_t>(row - rect.top) * width,
                    last.pixels.data() + static_cast<ptrdiff_t>(row - last.rect.top) * stride +
                        (rect.left - last.rect.left),
                    static_cast<size_t>(width));
    } else {
      // An empty rectangle, or one reaching outside the latest read, takes the raster's current
      // pixels instead.
      raster.ReadChannel(writeBuffer_.data(), call.channel, &rect, -1);
    }
    raster.WriteChannel(writeBuffer_.data(), call.channel, &rect);
  }
}

}  // namespace inktrap::bench
