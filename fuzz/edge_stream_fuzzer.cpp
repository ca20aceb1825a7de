// Feeds arbitrary bytes to BuildEdgeVector as a host's stored edge stream, indexes whatever it read with
// BuildGridMap, and releases it: no input may read out of bounds, leak or crash.
#include <cstddef>
#include <cstdint>
#include <limits>

#include "inktrap/inktrap.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > static_cast<size_t>(std::numeric_limits<int32_t>::max())) return 0;
  inktrap::EdgeList edges;
  inktrap::EdgeGridMap grid;
  inktrap::ContainerHandle list{&edges, nullptr, inktrap::CommitEdgeList, nullptr};
  inktrap::ContainerHandle map{&grid, nullptr, inktrap::CommitGridMap, nullptr};
  BuildEdgeVector(data, static_cast<int32_t>(size), list);
  BuildGridMap(list, 2500, 1800, map);
  ReleaseEdges(0, list);
  return 0;
}
