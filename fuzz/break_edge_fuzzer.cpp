// Runs BreakEdge on a small raster whose size, bounds, mask, marker plane, ink and break point come
// from the bytes, with a list that already holds a trapped and an untrapped edge. The call must answer
// 0 or 1, leave both containers as they were when it answers 1, and give every host block back.
#include <cstddef>
#include <cstdint>

#include "counting_memory.h"
#include "fuzz_input.h"
#include "inktrap/inktrap.h"
#include "memory_raster.h"

namespace {

using inktrap::fuzz::FuzzInput;

void ReleaseAll(inktrap::EdgeList& list) {
  ReleaseEdges(0, {&list, nullptr, inktrap::CommitEdgeList, nullptr});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzInput in(data, size);
  const int32_t width = in.Below(65);
  const int32_t height = in.Below(65);
  inktrap::host::MemoryRaster raster(width, height, 4);
  raster.SetLogging(false);
  // Bounds reach past the raster on every side, but not by millions of pixels: the mask is traced over
  // the whole bounds rectangle the host names, so its cost grows with that area by design.
  const uint8_t boundsShape = in.Byte();
  if (boundsShape < 112) {
    raster.SetBounds({in.Take<int8_t>(), in.Take<int8_t>(), in.Take<int8_t>(), in.Take<int8_t>()});
  } else {
    raster.SetBounds({0, 0, width, height});
  }

  inktrap::TrapParams params;
  const uint8_t pointShape = in.Byte();
  params.breakPointX = pointShape < 32 ? in.Take<int32_t>() : in.Below(70);
  params.breakPointY = pointShape < 32 ? in.Take<int32_t>() : in.Below(70);
  params.markerReadMode = in.Below(3) - 1;
  params.channelReadMode = in.Below(3) - 1;
  // Up to 130 channel keys: more than the snapping buffer holds windows for, some naming no channel.
  const uint8_t keyShape = in.Byte();
  const int32_t keys = keyShape < 16 ? 104 + keyShape : keyShape % 5;
  for (int32_t i = 0; i < keys; ++i)
    params.channelMap[keyShape < 16 ? i - 3 : in.Below(8) - 2] = 0;

  // Rectangles of mask, markers and ink; then the remaining bytes as mask pixels, one bit each.
  for (int32_t i = in.Below(8); i > 0; --i) {
    const int32_t kind = in.Below(6);
    const inktrap::Rect rect{in.Below(66) - 1, in.Below(66) - 1, in.Below(66), in.Below(66)};
    const uint8_t value = in.Byte();
    if (kind == 0) {
      raster.FillMask(rect, value);
    } else if (kind == 1) {
      raster.FillMarkers(rect, value);
    } else {
      raster.Fill(kind - 2, rect, value);
    }
  }
  auto mask = raster.MaskPlane();
  for (size_t i = 0; i < mask.size() && in.Remaining() > 0; i += 8) {
    const uint8_t bits = in.Byte();
    for (size_t b = 0; b < 8 && i + b < mask.size(); ++b)
      if ((bits >> b) & 1) mask[i + b] ^= 0xFF;
  }

  auto* trapped = new inktrap::Edge;
  trapped->points = {{1, 1}, {30, 40}};
  trapped->trapSpec.trapMode = 1;
  auto* untrapped = new inktrap::Edge;
  untrapped->points = {{3, 3}};
  inktrap::EdgeList edges{trapped, untrapped};
  inktrap::EdgeGridMap grid;

  inktrap::host::CountingMemory memory;
  inktrap::HostContext context{&raster, &memory, nullptr, nullptr};
  const int32_t result = BreakEdge(&context, &params, {&grid, nullptr, inktrap::CommitGridMap, nullptr},
                                   {&edges, nullptr, inktrap::CommitEdgeList, nullptr});
  if (result != 0 && result != 1) __builtin_trap();
  if (result == 1 &&
      (edges.size() != 2 || edges[0] != trapped || edges[1] != untrapped || !grid.rows.empty()))
    __builtin_trap();
  if (result == 0 && (edges.empty() || edges.back() != trapped)) __builtin_trap();
  if (memory.OutstandingBlocks() != 0 || memory.BadReleases() != 0) __builtin_trap();
  ReleaseAll(edges);
  return 0;
}
