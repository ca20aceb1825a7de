// The outline edges of one spot ink over the whole raster, made before the automatic engine starts and
// owned by the automatic pipeline rather than by any host list.
#pragma once

#include "edges/owned_edges.h"
#include "inktrap/inktrap.h"

namespace inktrap {

// Indexed by channel: the set of channel c holds c's outlines, in raster coordinates.
using InkEdgeSet = EdgeList;

}  // namespace inktrap
