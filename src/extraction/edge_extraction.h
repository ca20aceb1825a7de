// The edge extraction pipeline behind BreakEdge: selection mask to closed outlines, cut at the frame and
// at snapped break points, stored at the front of the edge list.
#pragma once

#include <cstdint>

#include "inktrap/inktrap.h"

namespace inktrap {

// Runs the pipeline on the private copies `edges` and `grid`. Returns 0 when edges were produced, 1 when
// the raster is empty, the mask could not be traced, or no boundary survived the frame clipping; in those
// cases `edges` and `grid` are unchanged.
int32_t ExtractEdges(HostImage& image, HostMemory& memory, const TrapParams& params, EdgeList& edges,
                     EdgeGridMap& grid);

// Marks the new edges isNew 1, keeps the trapped edges of `edges` (isNew 0) behind them, destroys the
// untrapped ones, and rebuilds `grid` over the result. The new edges pass to `edges`. Either everything
// happens or, when memory runs out, nothing does.
void AssembleEdgeResult(EdgeList& newEdges, EdgeList& edges, int32_t width, int32_t height,
                        EdgeGridMap& grid);

}  // namespace inktrap
