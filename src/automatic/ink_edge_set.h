// The outline edges of one spot ink over the whole raster, made before the automatic engine starts and
// owned by the automatic pipeline rather than by any host list.
#pragma once

#include "inktrap/inktrap.h"

namespace inktrap {

// Indexed by channel: the set of channel c holds c's outlines, in raster coordinates.
using InkEdgeSet = EdgeList;

// Edges made for the library's own use never reach a host list, so whoever holds them destroys them.
inline void DestroyEdges(EdgeList& edges) {
  for (Edge* edge : edges)
    delete edge;
  edges.clear();
}

}  // namespace inktrap
